// Meters, degradation, health and the day roll-over. Callers hold the lock.
#pragma once

#include "src/state.h"

namespace verdalune {

void roll_over_day(WellnessState& s);
void update_health(WellnessState& s);

}  // namespace verdalune
