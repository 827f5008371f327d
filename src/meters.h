// Meters, degradation, health and the day roll-over. Callers hold the lock of
// State and pass the clock it holds.
#pragma once

#include "src/clock.h"
#include "src/record.h"

namespace verdalune {

void roll_over_day(WellnessState& s, Clock& clock);
void update_health(WellnessState& s, Clock& clock);

}  // namespace verdalune
