// The phase cycle and the break exercises. Callers hold the lock of State and
// pass the clock it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/clock.h"
#include "src/record.h"

namespace verdalune {

extern const std::array<std::string_view, 8> long_break_exercises;
extern const std::array<std::string_view, 10> short_break_exercises;

void advance_phase(WellnessState& s, Clock& clock);
std::string pick_exercise(bool long_break);

// Reseeds the calling thread's exercise generator, so that a test can draw a
// fixed sequence. The program never calls it: each thread seeds from the OS.
void seed_exercise_generator(std::uint64_t seed);

}  // namespace verdalune
