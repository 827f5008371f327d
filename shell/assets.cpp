#include "shell/assets.h"
