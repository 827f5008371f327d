// The daily summary built on request from the day's counters.
#pragma once

#include <cstdint>
#include <string>

#include "src/state.h"

namespace verdalune {

struct DailySummary {
    std::string date;
    std::uint32_t focus_mins = 0;
    std::uint32_t sessions = 0;
    std::uint32_t blinks = 0;
    std::uint32_t water = 0;
    std::uint32_t posture = 0;
    float avg_health = 100.0f;
    std::string tagline;

    bool operator==(const DailySummary&) const = default;
};

// Takes the lock once, reads, releases.
DailySummary build_daily_summary(State& state);
std::string summary_to_json(const DailySummary& summary);

}  // namespace verdalune
