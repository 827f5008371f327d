#include "src/state.h"

namespace verdalune {

namespace {
// Per thread: how many Guards of any State this thread holds right now, and
// how many it has ever taken.
thread_local int guards_held = 0;
thread_local std::uint64_t guards_taken = 0;
}  // namespace

State::Guard::Guard(State& s) : state_(s) {
    state_.mutex_.lock();
    ++guards_held;
    ++guards_taken;
}

State::Guard::~Guard() { unlock(); }

void State::Guard::unlock() {
    if (!held_) return;
    held_ = false;
    --guards_held;
    state_.mutex_.unlock();
}

bool State::held_by_this_thread() { return guards_held > 0; }

std::uint64_t State::locks_taken_by_this_thread() { return guards_taken; }

}  // namespace verdalune
