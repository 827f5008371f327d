// The core's wall clock: the two readings the record's times and dates come
// from. The State holds the one its users read, so tests give it their own.
#pragma once

#include <cstdint>
#include <string>

namespace verdalune {

struct Clock {
    virtual ~Clock() = default;
    // UTC seconds since 1970, the fraction dropped.
    virtual std::int64_t now_unix_secs() = 0;
    // The local date "%Y-%m-%d", by the zone's rules at this instant.
    virtual std::string today_local() = 0;
};

// The system's clock; a reading before 1970, or one that fails, is fatal.
Clock& system_clock();

}  // namespace verdalune
