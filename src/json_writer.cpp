#include "src/state.h"
