#include "shell/semver.h"
