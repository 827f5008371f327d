#include "shell/gtk/backend.h"
