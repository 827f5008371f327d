// The phase cycle and the break exercises. Callers hold the lock of State.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "src/state.h"

namespace verdalune {

extern const std::array<std::string_view, 8> long_break_exercises;
extern const std::array<std::string_view, 10> short_break_exercises;

void advance_phase(WellnessState& s);
std::string pick_exercise(bool long_break);

}  // namespace verdalune
