/*
 * Checks the JSON text written for the wellness record and for its parts: the exact record text
 * and its field order, the phase payload, shortest round-trip float text, string escapes,
 * integers, and commas inside objects. The float tests do not rest on a table alone.
 * check_shortest works out the properties of each text again with strtof and snprintf, over
 * several hundred thousand generated values with fixed seeds so that any failure repeats. Each
 * write function appends to the string it is given, and the helpers start that string empty.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "src/json_writer.h"
#include "src/record.h"
#include "src/state_json.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

std::string float_text(float v) {
    std::string out;
    json::write_float(out, v);
    return out;
}

std::string string_text(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

// initial_state stamps all four times with the clock's now and daily_date with its today;
// secs_remaining and total_secs are work_dur minutes in seconds (20 × 60 = 1200), and whole floats
// keep ".0".
TEST(RecordJson, FreshRecordIsExactText) {
    FakeClock clock(1741356000, "2025-03-07");
    EXPECT_EQ(state_to_json(initial_state(clock)),
              "{\"phase\":\"work\",\"work_dur\":20,\"short_break\":5,\"long_break\":10,"
              "\"sessions_until_long\":4,\"sessions_done\":0,\"running\":false,"
              "\"secs_remaining\":1200,\"total_secs\":1200,\"eyes\":100.0,\"water\":100.0,"
              "\"focus\":100.0,\"posture\":100.0,\"degradation\":0.0,"
              "\"last_blink_ts\":1741356000,\"last_water_ts\":1741356000,"
              "\"last_break_ts\":1741356000,\"last_posture_ts\":1741356000,"
              "\"daily_focus_secs\":0,\"daily_sessions\":0,\"daily_blinks\":0,"
              "\"daily_water\":0,\"daily_posture\":0,\"daily_health_sum\":0.0,"
              "\"daily_health_ticks\":0,\"daily_date\":\"2025-03-07\",\"exercise\":\"\","
              "\"paused_at\":0}");
}

TEST(RecordJson, InitialStateReadsTimeOnceThenDateOnce) {
    FakeClock clock(1741356000, "2025-03-07");
    (void)initial_state(clock);
    EXPECT_EQ(clock.reads(), (std::vector<std::string>{"now", "today"}));
}

// Every field distinct from its neighbours, so a swapped key or value shows.
TEST(RecordJson, EveryFieldInDeclaredOrder) {
    WellnessState s;
    s.phase = Phase::long_break;
    s.work_dur = 25;
    s.short_break = 6;
    s.long_break = 11;
    s.sessions_until_long = 4;
    // Extremes: the u32 maximum and both int64 limits; the minimum is written as -max - 1 because
    // 9223372036854775808 does not fit an int64 literal.
    s.sessions_done = 4294967295u;
    s.running = true;
    s.secs_remaining = 599;
    s.total_secs = 600;
    s.eyes = 99.916664f;
    s.water = 0.027778625f;
    s.focus = 50.300003f;
    s.posture = 77.77778f;
    s.degradation = 29.629631f;
    s.last_blink_ts = 1;
    s.last_water_ts = -2;
    s.last_break_ts = 9223372036854775807;
    s.last_posture_ts = -9223372036854775807 - 1;
    s.daily_focus_secs = 19;
    s.daily_sessions = 20;
    s.daily_blinks = 21;
    s.daily_water = 22;
    s.daily_posture = 23;
    s.daily_health_sum = 1234.5f;
    s.daily_health_ticks = 25;
    s.daily_date = "2024-12-31";
    // The UTF-8 bytes of the em dash must come out unescaped.
    s.exercise = "Do a full body stretch \xE2\x80\x94 arms, back, legs";
    s.paused_at = 1741356000;
    EXPECT_EQ(state_to_json(s),
              "{\"phase\":\"long\",\"work_dur\":25,\"short_break\":6,\"long_break\":11,"
              "\"sessions_until_long\":4,\"sessions_done\":4294967295,\"running\":true,"
              "\"secs_remaining\":599,\"total_secs\":600,\"eyes\":99.916664,"
              "\"water\":0.027778625,\"focus\":50.300003,\"posture\":77.77778,"
              "\"degradation\":29.629631,\"last_blink_ts\":1,\"last_water_ts\":-2,"
              "\"last_break_ts\":9223372036854775807,"
              "\"last_posture_ts\":-9223372036854775808,\"daily_focus_secs\":19,"
              "\"daily_sessions\":20,\"daily_blinks\":21,\"daily_water\":22,"
              "\"daily_posture\":23,\"daily_health_sum\":1234.5,\"daily_health_ticks\":25,"
              "\"daily_date\":\"2024-12-31\","
              "\"exercise\":\"Do a full body stretch \xE2\x80\x94 arms, back, legs\","
              "\"paused_at\":1741356000}");
}

TEST(RecordJson, SerializeAppendsToTheBuffer) {
    std::string out = "[";
    // Appends without clearing the buffer and without a separator between records.
    serialize_state(WellnessState{}, out);
    serialize_state(WellnessState{}, out);
    const std::string one = state_to_json(WellnessState{});
    EXPECT_EQ(out, "[" + one + one);
}

TEST(RecordJson, PhasePayloadIsALoneString) {
    EXPECT_EQ(phase_event_payload(Phase::work), "\"work\"");
    EXPECT_EQ(phase_event_payload(Phase::short_break), "\"short\"");
    EXPECT_EQ(phase_event_payload(Phase::long_break), "\"long\"");
    // Two quotes plus the five letters of "short".
    EXPECT_EQ(phase_event_payload(Phase::short_break).size(), 7u);
}

struct FloatCase {
    float value;
    const char* text;
};

TEST(FloatText, KnownValues) {
    // Whole values gain ".0" and negative zero keeps its sign; plain notation covers 1e-6 up to
    // just below 1e13, and exponent form is used outside that range; infinities and NaN become
    // null, since JSON has no such numbers.
    const FloatCase cases[] = {
        {100.0f, "100.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {99.916664f, "99.916664"},
        {0.08333588f, "0.08333588"},
        {0.15f, "0.15"},
        {1200.0f, "1200.0"},
        {50.300003f, "50.300003"},
        {0.5f, "0.5"},
        {-2.5f, "-2.5"},
        {1e-6f, "0.000001"},
        {1.5e-6f, "0.0000015"},
        {123456790.0f, "123456790.0"},
        {9.999999e12f, "9999999000000.0"},
        {1e13f, "1e13"},
        {1e-7f, "1e-7"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << "value " << c.value;
}

// A plain JSON number: optional minus, an integer part without leading zeros,
// a point and at least one digit, nothing else.
bool is_plain_number(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    const std::size_t int_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    const std::size_t int_len = i - int_start;
    // Rejects "00.5" and "-.5"; "0.5" passes.
    if (int_len == 0 || (int_len > 1 && t[int_start] == '0')) return false;
    // Exponent texts such as "1e13" stop here, so check_shortest applies only within the plain
    // range.
    if (i == t.size() || t[i] != '.') return false;
    ++i;
    const std::size_t frac_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i == t.size() && i > frac_start;
}

// strtof rounds to nearest and gives the float that the text denotes.
float read_back(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

struct Digits {
    std::string sig;  // significant digits, no leading or trailing zeros
    int exp = 0;      // value = 0.sig × 10^exp
};

// Example "1200.0": the digits are "12000" with the point after 4, giving sig "12" and exp 4, so
// 0.12 × 10^4; for "0.15" the leading zero makes first 1, giving sig "15" and exp 0. Zero has no
// nonzero digit and must not reach here.
Digits significant_digits(const std::string& plain) {
    std::string all;
    int point = 0;
    for (char c : plain) {
        if (c == '-') continue;
        if (c == '.') {
            point = static_cast<int>(all.size());
            continue;
        }
        all += c;
    }
    Digits d;
    std::size_t first = all.find_first_not_of('0');
    std::size_t last = all.find_last_not_of('0');
    d.sig = all.substr(first, last - first + 1);
    d.exp = point - static_cast<int>(first);
    return d;
}

// Builds text strtof accepts, such as "0.12e4".
std::string scientific(const std::string& sig, int exp) {
    return "0." + sig + "e" + std::to_string(exp);
}

// Checks one value: plain text, reads back exactly, and no text with one
// significant digit fewer reads back (the two such texts that bracket the
// value are the only candidates), and among the shortest it is the nearest.
void check_shortest(float v) {
    const std::string t = float_text(v);
    ASSERT_TRUE(is_plain_number(t)) << t;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(read_back(t)), std::bit_cast<std::uint32_t>(v)) << t;
    // Zero has no significant digits, so the round trip above is its whole check.
    if (v == 0.0f) return;
    const Digits d = significant_digits(t);
    const std::size_t n = d.sig.size();
    // Nine significant digits always suffice to round-trip a float.
    ASSERT_LE(n, 9u) << t;
    if (n > 1) {
        // lower truncates the magnitude to n-1 digits; upper is lower plus one in its last place.
        std::string lower = d.sig.substr(0, n - 1);
        std::string upper = lower;
        int exp = d.exp;
        // Add one unit in the last place of the shorter text.
        int i = static_cast<int>(upper.size()) - 1;
        while (i >= 0 && upper[static_cast<std::size_t>(i)] == '9')
            upper[static_cast<std::size_t>(i--)] = '0';
        // All nines carried out: "99" becomes "100" and the exponent rises by one to keep the
        // scale.
        if (i < 0) {
            upper = "1" + upper;
            ++exp;
        } else {
            ++upper[static_cast<std::size_t>(i)];
        }
        const float from_lower = read_back(scientific(lower, d.exp));
        const float from_upper = read_back(scientific(upper, exp));
        // Compared against the magnitude, because the digits carry no sign.
        ASSERT_NE(from_lower, std::fabs(v)) << t << " is longer than " << lower;
        ASSERT_NE(from_upper, std::fabs(v)) << t << " is longer than " << upper;
    }
    // The correctly rounded n-digit text (the double holds the float exactly);
    // when it reads back, it is the one to choose.
    char buf[64];
    // %.*e with precision n-1 gives n significant digits: for 0.15f, n = 2 yields "1.5e-01", so
    // nearest is "15".
    std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(n) - 1,
                  static_cast<double>(std::fabs(v)));
    // When the rounded text does not read back, any n-digit text that does is accepted.
    if (std::strtof(buf, nullptr) == std::fabs(v)) {
        std::string nearest;
        for (const char* p = buf; *p != 'e'; ++p)
            if (*p != '.') nearest += *p;
        ASSERT_EQ(d.sig, nearest) << t;
    }
}

TEST(FloatText, ShortestRoundTripInMeterRange) {
    // Fixed seed so failures repeat; returning on the first fatal failure avoids hundreds of
    // thousands of reports.
    std::mt19937 gen(20250307);
    std::uniform_real_distribution<float> in_range(0.0f, 100.0f);
    for (int i = 0; i < 400000; ++i) {
        check_shortest(in_range(gen));
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Every value a meter takes at whole seconds of its drain times.
    for (const float drain : {1200.0f, 2700.0f, 3600.0f}) {
        // The same float steps as a meter, secs / drain, times 100, subtracted from 100; 1200,
        // 2700 and 3600 are the drain times the meter tests show for eyes, posture and focus, and
        // water.
        for (int secs = 0; secs <= static_cast<int>(drain); ++secs) {
            const float fraction = static_cast<float>(secs) / drain;
            const float drained = fraction * 100.0f;
            check_shortest(100.0f - drained);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(FloatText, ShortestRoundTripAcrossMagnitudes) {
    // Uniform in bit pattern between 1e-6 and just below 1e13, both signs.
    const std::uint32_t lo = std::bit_cast<std::uint32_t>(1e-6f);
    const std::uint32_t hi = std::bit_cast<std::uint32_t>(std::nextafter(1e13f, 0.0f));
    std::mt19937 gen(1000003);
    std::uniform_int_distribution<std::uint32_t> bits(lo, hi);
    for (int i = 0; i < 400000; ++i) {
        float v = std::bit_cast<float>(bits(gen));
        if (i % 2) v = -v;
        check_shortest(v);
        if (::testing::Test::HasFatalFailure()) return;
    }
    check_shortest(1e-6f);
    check_shortest(std::nextafter(1e13f, 0.0f));
}

struct StringCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(StringText, Escapes) {
    const StringCase cases[] = {
        {"empty", "", "\"\""},
        {"plain", "2025-03-07", "\"2025-03-07\""},
        {"quote", "a\"b", "\"a\\\"b\""},
        {"backslash", "a\\b", "\"a\\\\b\""},
        {"short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"other controls", std::string("\x01\x0b\x1f\0", 4), "\"\\u0001\\u000b\\u001f\\u0000\""},
        {"mixed", "q\"b\\l\nt\t\x01", "\"q\\\"b\\\\l\\nt\\t\\u0001\""},
        {"em dash copied", "a \xE2\x80\x94 b", "\"a \xE2\x80\x94 b\""},
        {"DEL copied", "\x7f", "\"\x7f\""},
        {"slash copied", "a/b", "\"a/b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(string_text(c.in), c.out) << c.name;
}

TEST(NumberText, Integers) {
    // The write functions add no separators; the commas are the test's own.
    std::string out;
    json::write_u32(out, 0);
    out += ',';
    json::write_u32(out, 4294967295u);
    out += ',';
    json::write_i64(out, -1);
    out += ',';
    json::write_bool(out, false);
    EXPECT_EQ(out, "0,4294967295,-1,false");
}

TEST(ObjectText, MembersInOrderWithACommaBeforeAllButTheFirst) {
    // Each open_object restarts the comma rule, so the second object's first member gets none
    // despite the "}" before it, and an empty object is "{}".
    std::string out = "[";
    json::open_object(out);
    json::close_object(out);
    json::open_object(out);
    json::put_bool(out, "b", true);
    json::put_string(out, "s", "a\"b");
    json::put_u32(out, "u", 4294967295u);
    json::put_i64(out, "i", -1);
    json::put_float(out, "f", 0.1f);
    json::close_object(out);
    EXPECT_EQ(out, R"([{}{"b":true,"s":"a\"b","u":4294967295,"i":-1,"f":0.1})");
}

}  // namespace
}  // namespace verdalune::testkit
