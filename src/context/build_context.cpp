#include "shell/app_context.h"
