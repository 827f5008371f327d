// A clock for the model tests: installed for the lifetime of the object,
// read only through the core's clock functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/state.h"

namespace verdalune::model_test {

class FakeClock : public Clock {
public:
    FakeClock(std::int64_t now, std::string today) : now_(now), today_(std::move(today)) {
        set_clock(this);
    }
    ~FakeClock() override { set_clock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    std::int64_t now_unix_secs() override {
        reads.push_back("now");
        return now_;
    }
    std::string today_local() override {
        reads.push_back("today");
        return today_;
    }

    void set(std::int64_t now) { now_ = now; }
    void set_today(std::string today) { today_ = std::move(today); }

    // The order in which the core read the two clocks.
    std::vector<std::string> reads;

private:
    std::int64_t now_;
    std::string today_;
};

}  // namespace verdalune::model_test
