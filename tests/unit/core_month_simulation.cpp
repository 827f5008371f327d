// A month of simulated time. The core runs thirty days on its injected clocks
// (the wall clock of the record and the ticker's steady clock) with a seeded
// stream of the fifteen commands: local midnights, both summer-time changes,
// the wall clock set back an hour and forward a day, suspends from minutes to
// a night. After every tick and every command the record must still make
// sense; see Month::check_* for what is asserted.
//
// The seed is fixed; VL_MONTH_SEED=<number> replays another one, and every
// failure names the seed it ran with.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands.h"
#include "src/state.h"
#include "src/state_json.h"
#include "src/ticker.h"
#include "tests/support/recording_shell.h"

namespace verdalune::testkit {
namespace {

using namespace std::chrono_literals;
using TimePoint = TickerClock::time_point;

constexpr std::uint64_t kDefaultSeed = 20251028;
constexpr int kDays = 30;
constexpr std::int64_t kDay = 86'400;

// Standard time UTC+1; summer time UTC+2 from the first Sunday of November
// 02:00 to the fourth Sunday 03:00 (2025-11-02 and 2025-11-23), so that both
// changes fall inside the simulated month. A rule string needs no zone files.
constexpr const char* kZone = "VLT-1VLST,M11.1.0/2,M11.4.0/3";
constexpr std::int64_t kStart = 1'761'606'000;         // 2025-10-28 00:00 local
constexpr std::int64_t kSummerBegins = 1'762'045'200;  // 2025-11-02 01:00 UTC
constexpr std::int64_t kSummerEnds = 1'763'859'600;    // 2025-11-23 01:00 UTC

std::uint64_t seed_from_env() {
    const char* text = std::getenv("VL_MONTH_SEED");
    if (text == nullptr || *text == '\0') return kDefaultSeed;
    return std::strtoull(text, nullptr, 10);
}

// Sets TZ for the test and puts the old value back.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::optional<std::string> saved_;
};

std::tm local_time(std::int64_t t) {
    tzset();
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

// The record's wall clock: the local date comes from the zone's rules for
// the simulated instant, the way the system clock reads it.
class WallClock final : public Clock {
public:
    explicit WallClock(std::int64_t now) : now_(now) {}
    WallClock(const WallClock&) = delete;
    WallClock& operator=(const WallClock&) = delete;

    void advance(std::int64_t secs) { now_ += secs; }
    std::int64_t now() const { return now_; }
    std::int64_t now_unix_secs() override { return now_; }
    std::string today_local() override {
        const std::tm tm = local_time(now_);
        char buf[16];
        const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        return std::string(buf, n);
    }

private:
    std::int64_t now_;
};

// The ticker's steady clock on a machine that may be suspended: a suspend
// makes the next wait return late, and the wall clock moves with it. Wall
// clock changes move the wall clock alone.
class Machine final : public TickerClock {
public:
    explicit Machine(WallClock& wall) : wall_(wall) {}

    TimePoint now() override { return now_; }
    void sleep_until(TimePoint deadline) override {
        // A deadline at or before the previous wake-up would return at once:
        // a burst of catch-up ticks. One further than a period would skip one.
        if (sleeps_ > 0 && (deadline <= last_wake_ || deadline > last_wake_ + tick_period_secs))
            ++bad_deadlines_;
        auto d = deadline > now_ ? deadline - now_ : TimePoint::duration::zero();
        d += suspend_next_;
        suspend_next_ = TimePoint::duration::zero();
        now_ += d;
        wall_.advance(std::chrono::duration_cast<std::chrono::seconds>(d).count());
        last_wake_ = now_;
        ++sleeps_;
    }

    void suspend_for(std::chrono::seconds d) { suspend_next_ = d; }
    std::int64_t elapsed_secs() const {
        return std::chrono::duration_cast<std::chrono::seconds>(now_ - start_).count();
    }
    std::uint64_t sleeps() const { return sleeps_; }
    std::uint64_t bad_deadlines() const { return bad_deadlines_; }

private:
    WallClock& wall_;
    TimePoint start_{std::chrono::hours(1000)};
    TimePoint now_ = start_;
    TimePoint last_wake_ = start_;
    TimePoint::duration suspend_next_{};
    std::uint64_t sleeps_ = 0;
    std::uint64_t bad_deadlines_ = 0;
};

constexpr const char* kCommands[] = {
    "get_state",     "start",     "pause",      "reset",       "skip",
    "set_work_dur",  "ack_blink", "ack_water",  "ack_stretch", "ack_posture",
    "dismiss_break", "open_mini", "close_mini", "open_main",   "get_daily_summary"};

const char* const kValidMins[] = {R"({"mins":0})",  R"({"mins":1})",       R"({"mins":2})",
                                  R"({"mins":5})",  R"({"mins":20})",      R"({"mins":25})",
                                  R"({"mins":45})", R"({"mins":71582789})"};
const char* const kRefusedMins[] = {R"({"mins":"20"})", R"({"mins":-1})", R"({"mins":20.5})",
                                    R"({})"};

bool is_ack(std::string_view name) { return name.starts_with("ack_"); }

// The seven daily counters, compared as a group.
struct Daily {
    std::uint32_t focus_secs, sessions, blinks, water, posture, ticks;
    float health_sum;
    explicit Daily(const WellnessState& s)
        : focus_secs(s.daily_focus_secs),
          sessions(s.daily_sessions),
          blinks(s.daily_blinks),
          water(s.daily_water),
          posture(s.daily_posture),
          ticks(s.daily_health_ticks),
          health_sum(s.daily_health_sum) {}
    bool all_zero() const {
        return focus_secs == 0 && sessions == 0 && blinks == 0 && water == 0 && posture == 0 &&
               ticks == 0 && health_sum == 0.0f;
    }
    bool at_least(const Daily& o) const {
        return focus_secs >= o.focus_secs && sessions >= o.sessions && blinks >= o.blinks &&
               water >= o.water && posture >= o.posture && ticks >= o.ticks &&
               health_sum >= o.health_sum;
    }
};

class Month {
public:
    explicit Month(std::uint64_t seed) : rng_(seed) {
        rec_.manage(state_);
        rec_.add_window("main");
        rec_.add_tray_icon("main");
        for (int d = 0; d <= kDays; ++d) {
            Day n;
            // Some days the user works on past midnight with the timer
            // running; the days before the clock changes always. On some
            // other nights the machine stays up with nobody at it.
            n.late = chance(0.1) || d == 4 || d == 8 || (d >= 23 && d <= 25);
            n.awake_all_night = n.late || chance(0.15);
            n.work_from = 7 * 3600 + pick(0, 3 * 3600);
            n.work_until = n.late ? kDay : 17 * 3600 + pick(0, 3 * 3600);
            n.sleep_at = 22 * 3600 + pick(0, 2 * 3600);
            n.wake_at = 6 * 3600 + pick(0, 3600);
            days_.push_back(n);
        }
    }

    void run() {
        TickerOptions options;
        options.clock = &machine_;
        options.keep_going = [this] { return step(); };
        const std::uint64_t ticks = run_ticker(rec_.handle(), options);
        if (failed_) return;
        ::testing::Test::RecordProperty("ticks", std::to_string(ticks));
        ::testing::Test::RecordProperty("counting_ticks", std::to_string(counting_ticks_));
        ::testing::Test::RecordProperty("work_phases_ended", std::to_string(work_ends_));
        ::testing::Test::RecordProperty("new_days", std::to_string(rollovers_));
        ::testing::Test::RecordProperty("suspends", std::to_string(suspends_));
        ::testing::Test::RecordProperty("commands", std::to_string(commands_));

        EXPECT_EQ(machine_.bad_deadlines(), 0u) << "the ticker slept to a deadline in the past "
                                                   "or more than a period ahead";
        // Every wake-up but the last (which only stops the loop) ran one tick.
        EXPECT_EQ(ticks + 1, machine_.sleeps());
        // The scenario did what it is for.
        EXPECT_GE(rollovers_, static_cast<std::uint64_t>(kDays)) << "too few new days seen";
        EXPECT_TRUE(set_back_over_midnight_) << "the clock was never set back over midnight";
        EXPECT_TRUE(awake_at_summer_begin_ && awake_at_summer_end_)
            << "the machine slept through a summer-time change";
        EXPECT_GT(work_ends_, 500u);
        EXPECT_GT(suspends_, 30u);
    }

private:
    // One simulated day, in seconds since its (unshifted) midnight.
    struct Day {
        bool late = false;             // works on until 03:30 the next day
        bool awake_all_night = false;  // the machine is not suspended that night
        std::int64_t work_from = 0;
        std::int64_t work_until = 0;
        std::int64_t sleep_at = 0;
        std::int64_t wake_at = 0;
    };

    bool at_work(std::int64_t day, std::int64_t sod) const {
        if (sod < 3 * 3600 + 1800) return day > 0 && days_[static_cast<std::size_t>(day - 1)].late;
        const Day& d = days_[static_cast<std::size_t>(day)];
        return sod >= d.work_from && sod < d.work_until;
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    std::int64_t pick(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }
    WellnessState record() { return *state_->lock(); }

    std::string where() const {
        const std::tm tm = local_time(wall_.now());
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
        return std::string(" [simulated day ") + std::to_string(machine_.elapsed_secs() / kDay) +
               ", local " + buf + ", after: " + last_action_ + "]";
    }

    bool expect(bool ok, const char* what) {
        if (!ok && !failed_) {
            ADD_FAILURE() << what << where();
            failed_ = true;
        }
        return ok;
    }

    // Called by the ticker after each wake-up, before its tick: checks the
    // previous tick, then lets this second's world happen.
    bool step() {
        // One copy of the record a step: it ends the previous tick and is
        // kept up to date through this second's commands.
        WellnessState now = record();
        if (pending_tick_) check_tick(now);
        pending_tick_ = false;
        if (failed_) return false;
        const std::int64_t elapsed = machine_.elapsed_secs();
        if (elapsed >= kDays * kDay) return false;

        note_summer_time_changes();
        world(elapsed, now);
        if (failed_) return false;

        before_tick_ = std::move(now);
        if (before_tick_.running) date_at_tick_ = wall_.today_local();
        pending_tick_ = true;
        last_action_ = "tick";
        return true;
    }

    void note_summer_time_changes() {
        const std::int64_t now = wall_.now_unix_secs();
        if (now >= kSummerBegins && previous_wake_ < kSummerBegins && now - previous_wake_ <= 1)
            awake_at_summer_begin_ = true;
        if (now >= kSummerEnds && previous_wake_ < kSummerEnds && now - previous_wake_ <= 1)
            awake_at_summer_end_ = true;
        previous_wake_ = now;
    }

    // Short suspends keep clear of the two changes, so that the machine is
    // seen ticking through both.
    bool near_summer_time_change() const {
        const std::int64_t now = wall_.now();
        return std::llabs(now - kSummerBegins) < 7200 || std::llabs(now - kSummerEnds) < 7200;
    }

    void world(std::int64_t elapsed, WellnessState& s) {
        const std::int64_t day = elapsed / kDay;
        const std::int64_t sod = elapsed % kDay;

        // Fixed changes of the wall clock, each once.
        if (!set_back_done_ && elapsed >= 8 * kDay + 12 * 3600) {
            const std::tm local = local_time(wall_.now_unix_secs());
            if (local.tm_hour == 0 && local.tm_min >= 20) {
                // Shortly after midnight, back to 23:xx of the day before.
                const std::string before = wall_.today_local();
                wall_.advance(-3600);
                set_back_over_midnight_ = wall_.today_local() < before;
                set_back_done_ = true;
            }
        } else if (!second_set_back_done_ && elapsed >= 14 * kDay + 15 * 3600) {
            wall_.advance(-3600);
            second_set_back_done_ = true;
        } else if (!forward_done_ && elapsed >= 17 * kDay + 12 * 3600) {
            wall_.advance(kDay);
            forward_done_ = true;
        }

        // The night, unless the machine stays up.
        const Day& today = days_[static_cast<std::size_t>(day)];
        if (!today.awake_all_night && sod == today.sleep_at) {
            const Day& next = days_[static_cast<std::size_t>(day) + 1];
            machine_.suspend_for(std::chrono::seconds(kDay - sod + next.wake_at));
            ++suspends_;
        } else if (!near_summer_time_change() && chance(1.0 / 5400)) {
            machine_.suspend_for(std::chrono::seconds(pick(60, 1800)));
            ++suspends_;
        }

        // The user, in working hours: resumes a stopped work phase, ends
        // breaks when the overlay has counted down, pauses when leaving; and
        // at any time now and then does anything at all.
        if (at_work(day, sod)) {
            was_at_work_ = true;
            if (s.phase == Phase::work && !s.running && chance(1.0 / 240)) {
                command("start", "{}", s);
            } else if (s.phase != Phase::work && break_left_ > 0 && --break_left_ == 0) {
                command(chance(0.85) ? "dismiss_break" : "skip", "{}", s);
            }
        } else if (was_at_work_) {
            was_at_work_ = false;
            break_left_ = 0;
            command("pause", "{}", s);
        }
        if (chance(1.0 / 300)) {
            const char* name = kCommands[pick(0, 14)];
            const char* args = "{}";
            if (std::string_view(name) == "set_work_dur")
                args = chance(0.75) ? kValidMins[pick(0, 7)] : kRefusedMins[pick(0, 3)];
            command(name, args, s);
        }
    }

    // Events of one step: phase ends and break announcements, counted.
    struct Sent {
        int work_ended = 0;
        int show_break = 0;
        std::vector<std::string> titles;
        int main_updates = 0;
    };

    Sent take_sent() {
        Sent sent;
        for (const Op& op : rec_.ops()) {
            if (op.kind == "emit_all" && op.event == "phase-changed" && op.payload == "\"work\"")
                ++sent.work_ended;
            else if (op.kind == "emit_to" && op.event == "show-break")
                ++sent.show_break;
            else if (op.kind == "emit_to" && op.event == "state-update" && op.target == "main")
                ++sent.main_updates;
            else if (op.kind == "tray_set_title")
                sent.titles.push_back(op.payload);
        }
        rec_.clear();
        work_ends_ += static_cast<std::uint64_t>(sent.work_ended);
        return sent;
    }

    // What holds after any step.
    void check_always(const WellnessState& before, const WellnessState& a, const Sent& sent) {
        expect(!a.running || a.phase == Phase::work, "running outside the work phase");
        expect(a.secs_remaining <= a.total_secs, "more seconds left than the phase has");
        for (float m : {a.eyes, a.water, a.focus, a.posture, a.degradation})
            expect(std::isfinite(m) && m >= 0.0f && m <= 100.0f, "a meter left [0, 100]");
        expect(std::isfinite(a.daily_health_sum), "the day's health sum is not finite");
        // A phase is neither lost nor counted twice.
        expect(sent.work_ended <= 1, "one step ended two work phases");
        expect(sent.show_break == sent.work_ended, "a break began without its announcement");
        expect(a.sessions_done == work_ends_, "sessions differ from the work phases that ended");
        const bool began_break = before.phase == Phase::work && a.phase != Phase::work;
        expect(began_break == (sent.work_ended == 1), "a phase change without its event");
        if (began_break) break_left_ = static_cast<int>(a.total_secs + pick(0, 180));
        if (a.phase == Phase::work) break_left_ = 0;
        expect(rec_.calls_under_lock() == 0, "a shell operation ran under the lock");
    }

    // The day's counters: a new date starts them at zero exactly once; an
    // unchanged date never lowers them.
    void check_day(const WellnessState& b, const WellnessState& a, bool rolls,
                   const std::string& today) {
        if (a.daily_date != b.daily_date) {
            ++rollovers_;
            expect(rolls, "the day rolled over in a step that does not roll it");
            expect(a.daily_date == today, "rolled over to a date that is not today's");
        } else {
            expect(!rolls || b.daily_date == today, "a new date did not start a new day");
            expect(Daily(a).at_least(Daily(b)), "a day counter went down without a new date");
        }
    }

    void check_tick(const WellnessState& a) {
        const WellnessState& b = before_tick_;
        const Sent sent = take_sent();
        check_always(b, a, sent);
        if (!b.running) {
            expect(a == b, "a tick of a stopped timer changed the record");
            expect(sent.titles.empty() && sent.main_updates == 0, "a stopped timer sent something");
            return;
        }
        if (b.secs_remaining == 0) {
            expect(a.phase != Phase::work && !a.running, "a run-out phase did not end");
            expect(a.daily_date == b.daily_date && a.daily_focus_secs == b.daily_focus_secs &&
                       a.daily_health_ticks == b.daily_health_ticks &&
                       a.daily_sessions == b.daily_sessions + 1,
                   "the ending tick counted more than the session");
            return;
        }
        ++counting_ticks_;
        expect(a.secs_remaining == b.secs_remaining - 1, "a tick did not count one second");
        expect(a.running && a.phase == b.phase, "a counting tick changed the phase");
        check_day(b, a, true, date_at_tick_);
        const Daily now(a);
        if (a.daily_date != b.daily_date) {
            expect(now.focus_secs == 1 && now.ticks == 1 && now.sessions == 0 && now.blinks == 0 &&
                       now.water == 0 && now.posture == 0,
                   "the first tick of a day did not count into a fresh day");
        } else {
            expect(now.focus_secs == b.daily_focus_secs + 1 &&
                       now.ticks == b.daily_health_ticks + 1 && now.sessions == b.daily_sessions,
                   "a tick did not add exactly its second");
        }
        expect(sent.titles.size() == 1 && sent.titles[0] == tray_title(a.secs_remaining),
               "the tray title does not show the countdown");
        expect(sent.main_updates == 1, "the tick did not update the main page");
    }

    // Runs a command on the record `current` holds and leaves the record
    // after it there.
    void command(const char* name, const char* args, WellnessState& current) {
        last_action_ = name;
        last_action_ += ' ';
        last_action_ += args;
        const WellnessState& b = current;
        const std::string today = wall_.today_local();
        rec_.clear();
        const Answer answer = call(rec_.handle(), name, args);
        ++commands_;
        const WellnessState a = record();
        const Sent sent = take_sent();
        expect(answer.handled && answer.replies == 1, "a command was not answered exactly once");
        check_always(b, a, sent);
        check_day(b, a, is_ack(name), today);
        if (is_ack(name) && a.daily_date != b.daily_date)
            expect(Daily(a).all_zero(), "an acknowledgement on a new date left counters");
        if (!answer.ok) {
            expect(std::string_view(name) == "set_work_dur", "a command failed that never fails");
            expect(a == b, "a refused command changed the record");
        }
        if (std::string_view(name) == "get_state")
            expect(answer.body == state_to_json(a), "get_state did not answer the record");
        current = a;
    }

    std::mt19937_64 rng_;
    WallClock wall_{kStart};
    Machine machine_{wall_};
    RecordingShell rec_;
    std::shared_ptr<State> state_ = std::make_shared<State>(wall_);
    std::vector<Day> days_;

    bool pending_tick_ = false;
    WellnessState before_tick_;
    std::string date_at_tick_;
    std::string last_action_ = "start-up";
    int break_left_ = 0;
    bool was_at_work_ = false;
    bool failed_ = false;

    std::int64_t previous_wake_ = kStart;
    std::uint64_t work_ends_ = 0;
    std::uint64_t rollovers_ = 0;
    std::uint64_t suspends_ = 0;
    std::uint64_t commands_ = 0;
    std::uint64_t counting_ticks_ = 0;
    bool set_back_done_ = false;
    bool second_set_back_done_ = false;
    bool forward_done_ = false;
    bool set_back_over_midnight_ = false;
    bool awake_at_summer_begin_ = false;
    bool awake_at_summer_end_ = false;
};

TEST(MonthSimulation, ThirtyDaysOfTicksCommandsClockChangesAndSuspends) {
    const std::uint64_t seed = seed_from_env();
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (replay: VL_MONTH_SEED=" + std::to_string(seed) + ")");
    ZoneForTest zone(kZone);
    // The zone's rules are in effect: summer time inside the month only.
    ASSERT_EQ(local_time(kStart).tm_isdst, 0);
    ASSERT_GT(local_time(kSummerBegins + 1).tm_isdst, 0);
    ASSERT_EQ(local_time(kSummerEnds + 1).tm_isdst, 0);

    Month month(seed);
    month.run();
}

}  // namespace
}  // namespace verdalune::testkit
