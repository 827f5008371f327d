// The holder of the one state record: one plain lock around it, and the
// clock that those who hold the lock read.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "src/clock.h"
#include "src/record.h"

namespace verdalune {

// Take the lock only through Guard. The clock must outlive the holder.
class State {
public:
    // Around the record initial_state reads from `clock`.
    explicit State(Clock& clock) : State(initial_state(clock), clock) {}
    State(WellnessState initial, Clock& clock) : clock_(clock), record_(std::move(initial)) {}

    // Holds the lock for its lifetime and gives access to the record and
    // the clock.
    class Guard {
    public:
        explicit Guard(State& s);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        WellnessState& operator*() const { return state_.record_; }
        WellnessState* operator->() const { return &state_.record_; }
        Clock& clock() const { return state_.clock_; }
        void unlock();  // early release; the destructor then does nothing

    private:
        State& state_;
        bool held_ = true;
    };

    Guard lock() { return Guard(*this); }

    // True when the calling thread holds the lock of any State. The recording
    // shell asserts on it so that no shell call is ever made under the lock.
    static bool held_by_this_thread();
    // How many times the calling thread has taken the lock of any State; lets
    // tests see that an operation holds the lock exactly once.
    static std::uint64_t locks_taken_by_this_thread();

private:
    std::mutex mutex_;
    Clock& clock_;
    WellnessState record_;
};

}  // namespace verdalune
