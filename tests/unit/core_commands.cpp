// The fifteen page commands against the recording shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/commands.h"
#include "src/meters.h"
#include "src/phases.h"
#include "src/summary.h"
#include "tests/support/core_fixture.h"

namespace verdalune::testkit {
namespace {

using ::testing::ElementsAre;

// The three starting points `arrange` can build for a command.
enum class Situation { work_running, work_stopped, in_break };

// Used only to label traces; the final return only satisfies the compiler after a switch over
// every enumerator.
const char* name(Situation s) {
    switch (s) {
        case Situation::work_running:
            return "work running";
        case Situation::work_stopped:
            return "work stopped";
        case Situation::in_break:
            return "break";
    }
    return "?";
}

// Commands run at `kNow`; a pause was stamped 600 s before that.
constexpr std::int64_t kNow = World::kT0 + 1000;
// With a pause 600 s before `kNow`, a `start` at `kNow` is expected to move each stamp by exactly
// 600.
constexpr std::int64_t kPaused = kNow - 600;

// Sets counters and meters to known values, so a command that touches them shows a difference. In
// the break case `advance_phase` runs on the World's clock before it is moved to `kNow`. The break
// therefore began earlier, and the commands all run at `kNow`.
void arrange(World& w, Situation s) {
    w.edit([&](WellnessState& r) {
        r.secs_remaining = 420;
        r.daily_blinks = 2;
        r.daily_water = 1;
        r.daily_posture = 4;
        r.eyes = 60.0f;
        r.focus = 50.0f;
        r.paused_at = kPaused;
        switch (s) {
            // The pause was undone by the tray's toggle, which leaves the stamp.
            case Situation::work_running:
                r.running = true;
                break;
            case Situation::work_stopped:
                break;
            case Situation::in_break:
                advance_phase(r, w.clock);
                break;  // a short break, stopped
        }
    });
    w.clock.set(kNow);
}

// The four stamps the meters decay from; moving them all by `d` is what a resumed start does for a
// pause of `d` seconds.
void shift_times(WellnessState& s, std::int64_t d) {
    s.last_blink_ts += d;
    s.last_water_ts += d;
    s.last_break_ts += d;
    s.last_posture_ts += d;
}

// What the reply body must be: JSON `null`, the record after the call, or the daily summary.
enum class Reply { null, record, summary };

// `expect` turns a copy of the arranged record into the record the command must leave. The whole
// record is then compared, so any field the lambda leaves alone must stay unchanged.
struct EffectCase {
    const char* command;
    const char* args;
    Situation situation;
    Reply reply;
    std::function<void(WellnessState&)> expect;  // applied to the record before the call
};

TEST(Commands, EffectAndReplyByPhaseAndRunning) {
    using S = Situation;
    const auto unchanged = [](WellnessState&) {};
    // A reset in any situation gives a stopped work phase with the full work duration in seconds
    // and no pause stamp.
    const auto back_to_work = [](WellnessState& s) {
        s.running = false;
        s.phase = Phase::work;
        s.paused_at = 0;
        s.secs_remaining = s.total_secs = s.work_dur * 60u;
    };
    // The seconds are passed rather than computed, so one case can state the 32-bit result:
    // 71582789 × 60 = 4294967340, which less 2^32 is 44.
    const auto minutes = [](std::uint32_t m, std::uint32_t secs) {
        return [=](WellnessState& s) {
            s.work_dur = m;
            s.secs_remaining = s.total_secs = secs;
        };
    };
    // `stamp` and `count` point at the acknowledged fields; stretch passes `nullptr`, because it
    // has no daily counter. The meters are then recomputed at `kNow`, so the expected meters match
    // what the command derives from the new stamp.
    const auto ack = [](std::int64_t WellnessState::*stamp, std::uint32_t WellnessState::*count) {
        return [=](WellnessState& s) {
            s.*stamp = kNow;
            if (count != nullptr) s.*count += 1;
            FakeClock at_now(kNow, "2025-06-15");  // the World's date
            update_health(s, at_now);
        };
    };
    const EffectCase cases[] = {
        {"start", "{}", S::work_running, Reply::null,
         [](WellnessState& s) {
             // Already running, yet the stale pause is still honoured: the stamps move 600 s and
             // the stamp is cleared.
             shift_times(s, 600);
             s.paused_at = 0;
         }},
        {"start", "{}", S::work_stopped, Reply::null,
         [](WellnessState& s) {
             shift_times(s, 600);
             s.paused_at = 0;
             // Same shift, and the timer also starts.
             s.running = true;
         }},
        {"start", "{}", S::in_break, Reply::null, unchanged},
        {"pause", "{}", S::work_running, Reply::null,
         [](WellnessState& s) {
             // Stamps the pause at the current time and stops the timer; the stamps are left for
             // the later start to shift.
             s.paused_at = kNow;
             s.running = false;
         }},
        {"pause", "{}", S::work_stopped, Reply::null, unchanged},
        {"pause", "{}", S::in_break, Reply::null, unchanged},
        {"reset", "{}", S::work_running, Reply::null, back_to_work},
        {"reset", "{}", S::work_stopped, Reply::null, back_to_work},
        {"reset", "{}", S::in_break, Reply::null, back_to_work},
        {"set_work_dur", R"({"mins":25})", S::work_running, Reply::null, minutes(25, 1500)},
        {"set_work_dur", R"({"mins":25})", S::work_stopped, Reply::null, minutes(25, 1500)},
        {"set_work_dur", R"({"mins":25,"extra":"ignored"})", S::in_break, Reply::null,
         [](WellnessState& s) { s.work_dur = 25; }},
        {"set_work_dur", R"({"mins":0})", S::work_running, Reply::null, minutes(0, 0)},
        // The smallest minutes whose seconds pass 32 bits wrap to 44.
        {"set_work_dur", R"({"mins":71582789})", S::work_stopped, Reply::null,
         minutes(71582789, 44)},
        {"dismiss_break", "{}", S::work_running, Reply::null, unchanged},
        {"dismiss_break", "{}", S::work_stopped, Reply::null, unchanged},
        {"dismiss_break", "{}", S::in_break, Reply::null,
         [](WellnessState& s) {
             // Out of a short break: eyes and posture refreshed, water not;
             // the stale pause is dropped without shifting anything.
             s.phase = Phase::work;
             // 1200 s is twenty minutes, the arranged record's work duration; the dismissed break
             // resumes work already running.
             s.last_blink_ts = s.last_posture_ts = kNow;
             s.secs_remaining = s.total_secs = 1200;
             s.paused_at = 0;
             s.running = true;
         }},
        {"ack_blink", "{}", S::work_running, Reply::record,
         ack(&WellnessState::last_blink_ts, &WellnessState::daily_blinks)},
        {"ack_water", "{}", S::work_stopped, Reply::record,
         ack(&WellnessState::last_water_ts, &WellnessState::daily_water)},
        {"ack_posture", "{}", S::in_break, Reply::record,
         ack(&WellnessState::last_posture_ts, &WellnessState::daily_posture)},
        {"ack_stretch", "{}", S::work_running, Reply::record,
         ack(&WellnessState::last_break_ts, nullptr)},
        {"ack_stretch", "{}", S::in_break, Reply::record,
         ack(&WellnessState::last_break_ts, nullptr)},
        {"get_state", "{}", S::work_running, Reply::record, unchanged},
        {"get_state", "{}", S::in_break, Reply::record, unchanged},
        {"get_daily_summary", "{}", S::work_stopped, Reply::summary, unchanged},
        {"open_main", "{}", S::work_running, Reply::null, unchanged},
        {"close_mini", "{}", S::in_break, Reply::null, unchanged},
    };
    // Each case gets a fresh World. The records are compared as JSON, so a mismatch prints every
    // field.
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args + " in " + name(c.situation));
        World w;
        arrange(w, c.situation);
        WellnessState expected = w.record();
        c.expect(expected);

        // `Answer` reports whether the core took the name, how many replies it sent, their success
        // and the body.
        const Answer a = call(w.app, c.command, c.args);
        EXPECT_TRUE(a.handled);
        EXPECT_EQ(a.replies, 1);
        EXPECT_TRUE(a.ok);
        const WellnessState after = w.record();
        EXPECT_EQ(state_to_json(after), state_to_json(expected));
        switch (c.reply) {
            case Reply::null:
                EXPECT_EQ(a.body, "null");
                break;
            case Reply::record:
                // Compared with the record after the call, so an acknowledgement returns its own
                // effect.
                EXPECT_EQ(a.body, state_to_json(after));
                break;
            case Reply::summary:
                // Built from the live state after the call; `get_daily_summary` must equal a
                // direct summary of it.
                EXPECT_EQ(a.body, summary_to_json(build_daily_summary(*w.state)));
                break;
        }
    }
}

// The three window commands never touch the record, so they take the lock zero times. All get
// `{"mins":5}`, which only `set_work_dur` reads.
TEST(Commands, EveryCommandTakesTheLockAtMostOnceAndSendsNothingUnderIt) {
    // The World checks that no shell call ran under the lock; here also that
    // each command holds it no more than once.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"get_state", 1},     {"start", 1},
        {"pause", 1},         {"reset", 1},
        {"ack_blink", 1},     {"ack_water", 1},
        {"ack_stretch", 1},   {"ack_posture", 1},
        {"dismiss_break", 1}, {"get_daily_summary", 1},
        {"open_mini", 0},     {"close_mini", 0},
        {"open_main", 0},     {"set_work_dur", 1},
    };
    for (const auto& [command, locks] : cases) {
        SCOPED_TRACE(command);
        World w;
        // The counter is per thread, so the difference counts only this call's locks.
        const std::uint64_t before = State::locks_taken_by_this_thread();
        EXPECT_EQ(call(w.app, command, R"({"mins":5})").replies, 1);
        EXPECT_EQ(State::locks_taken_by_this_thread() - before, locks);
    }
}

// The water stamp at +300 fixes the meters at the pause. Starting again at +900 must move every
// stamp by 900 − 300 = 600, so meters recomputed at +900 equal those at the pause.
TEST(Commands, PauseThenStartLaterKeepsTheMetersWhereTheyStood) {
    World w;
    call(w.app, "start");
    w.clock.set(World::kT0 + 300);
    call(w.app, "ack_water");  // meters as they stand at the pause
    const WellnessState at_pause = w.record();
    call(w.app, "pause");
    w.clock.set(World::kT0 + 900);
    call(w.app, "start");

    WellnessState s = w.record();
    EXPECT_EQ(s.last_blink_ts, at_pause.last_blink_ts + 600);
    EXPECT_EQ(s.last_water_ts, at_pause.last_water_ts + 600);
    EXPECT_EQ(s.last_break_ts, at_pause.last_break_ts + 600);
    EXPECT_EQ(s.last_posture_ts, at_pause.last_posture_ts + 600);
    EXPECT_EQ(s.paused_at, 0);
    EXPECT_TRUE(s.running);
    update_health(s, w.clock);
    EXPECT_EQ(s.eyes, at_pause.eyes);
    EXPECT_EQ(s.water, at_pause.water);
    EXPECT_EQ(s.posture, at_pause.posture);
    EXPECT_EQ(s.focus, at_pause.focus);
}

TEST(Commands, RefusedMinutesLeaveTheRecordUntouched) {
    // Includes text that is not JSON at all; every refusal must still be one failed reply naming
    // the command and key.
    const char* bad[] = {R"({"mins":"20"})", R"({"mins":-1})", R"({"mins":20.0})",
                         R"({"mins":20.5})", R"({})",          R"({"mins":4294967296})",
                         R"({"mins":null})", R"(not json)"};
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        World w;
        arrange(w, Situation::work_running);
        const WellnessState before = w.record();
        const Answer a = call(w.app, "set_work_dur", args);
        EXPECT_TRUE(a.handled);
        EXPECT_EQ(a.replies, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_THAT(a.body, ::testing::HasSubstr("set_work_dur"));
        EXPECT_THAT(a.body, ::testing::HasSubstr("mins"));
        // The record's `operator==` covers every field, so a partial write before the refusal
        // would show.
        EXPECT_EQ(w.record(), before);
    }
}

TEST(Commands, UnknownNamesAreLeftToTheShell) {
    // Matching is exact: case, surrounding spaces, a trailing newline, an empty name and a bare
    // prefix are all unknown. They get no reply and no shell operation, and the record is
    // untouched.
    for (const char* n : {"Start", "start ", " start", "", "get_State", "plugin:event|listen",
                          "ack", "open_mini\n"}) {
        SCOPED_TRACE(n);
        World w;
        const WellnessState before = w.record();
        const Answer a = call(w.app, n);
        EXPECT_FALSE(a.handled);
        EXPECT_EQ(a.replies, 0);
        EXPECT_TRUE(w.rec.ops().empty());
        EXPECT_EQ(w.record(), before);
    }
    World w;
    // Six bytes ending in NUL; the name must be compared by its full length, not read as a C
    // string.
    std::string with_nul("start\0", 6);
    EXPECT_FALSE(call(w.app, with_nul).handled);
}

// ---------------------------------------------------------------- sequences on the shell

class CommandShellTest : public CoreTest {
protected:
    // Keeps only emitted events, in order, dropping window and resolve operations.
    std::vector<Op> events() {
        std::vector<Op> out;
        for (const Op& op : rec.ops())
            if (op.kind == "emit_all" || op.kind == "emit_to") out.push_back(op);
        return out;
    }
};

// Skipping running work ends the session, counting it once, and stops in a short break. The mini
// window is hidden because it exists. `show-break` carries the new record, and `phase-changed`
// carries the phase that ended.
TEST_F(CommandShellTest, SkipFromWorkAnnouncesTheBreakThenTheOldPhase) {
    rec.add_window("mini");
    edit([](WellnessState& s) { s.running = true; });
    const Answer a = call(app, "skip");
    EXPECT_EQ(a.body, "null");

    const WellnessState s = record();
    EXPECT_EQ(s.phase, Phase::short_break);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.sessions_done, 1u);
    EXPECT_THAT(rec.lines(),
                ElementsAre("show main", "focus main", "hide mini", "emit_to main show-break",
                            "emit_all phase-changed", "resolve skip"));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload, state_to_json(s));
    EXPECT_EQ(sent[1].payload, "\"work\"");
}

// Skipping out of the long break refreshes the blink, water and posture stamps to the skip's time.
// It stops in work, sends only `phase-changed` with the break's name, and leaves the mini window
// visible.
TEST_F(CommandShellTest, SkipFromABreakStopsInWorkWithoutAnnouncement) {
    rec.add_window("mini");
    edit([&](WellnessState& s) {
        s.sessions_done = 3;
        advance_phase(s, clock);  // the fourth session: a long break
    });
    clock.set(kT0 + 700);
    call(app, "skip");

    const WellnessState s = record();
    EXPECT_EQ(s.phase, Phase::work);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.last_blink_ts, kT0 + 700);
    EXPECT_EQ(s.last_water_ts, kT0 + 700);
    EXPECT_EQ(s.last_posture_ts, kT0 + 700);
    EXPECT_THAT(rec.lines(), ElementsAre("emit_all phase-changed", "resolve skip"));
    EXPECT_EQ(events()[0].payload, "\"long\"");
    EXPECT_EQ(rec.visible("mini"), true);
}

// Two sessions already today make this skip the third, so the eye window is created between the
// break announcement and the phase event. There is no mini window to hide.
TEST_F(CommandShellTest, SkipOpensTheEyeWindowAfterEveryThirdSessionOfTheDay) {
    edit([](WellnessState& s) { s.daily_sessions = 2; });
    call(app, "skip");
    EXPECT_THAT(rec.lines(),
                ElementsAre("show main", "focus main", "emit_to main show-break",
                            "create_window eye", "emit_all phase-changed", "resolve skip"));
}

// The second pass starts from the first pass's result, work running; `rec.clear` keeps only that
// call's operations.
TEST_F(CommandShellTest, DismissBreakSendsBothEventsWithTheRecordInEveryPhase) {
    for (bool in_break : {true, false}) {
        SCOPED_TRACE(in_break ? "break" : "work");
        rec.clear();
        if (in_break) edit([&](WellnessState& s) { advance_phase(s, clock); });
        call(app, "dismiss_break");
        const WellnessState s = record();
        EXPECT_TRUE(s.running);
        EXPECT_THAT(rec.lines(), ElementsAre("emit_all phase-changed", "emit_all state-update",
                                             "resolve dismiss_break"));
        const auto sent = events();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].payload, state_to_json(s));
        EXPECT_EQ(sent[1].payload, state_to_json(s));
    }
}

// Two skips cover both directions, work to break and back. With every emit failing, each command
// still answers once and successfully.
TEST_F(CommandShellTest, FailedEventsAreIgnored) {
    rec.fail("emit_all", "no web view");
    rec.fail("emit_to", "no web view");
    for (const char* c : {"skip", "skip", "dismiss_break"}) {
        SCOPED_TRACE(c);
        const Answer a = call(app, c);
        EXPECT_EQ(a.replies, 1);
        EXPECT_TRUE(a.ok);
    }
}

// On a new date the acknowledgement resets all daily counters and takes the date. It does not
// count itself: 5 becomes 0, and only the next acknowledgement makes it 1.
TEST_F(CommandShellTest, AcknowledgementOnANewDayStartsItsCounterAtZero) {
    edit([](WellnessState& s) {
        s.daily_blinks = 5;
        s.daily_focus_secs = 900;
    });
    clock.set_date("2025-06-16");
    const Answer a = call(app, "ack_blink");
    const WellnessState s = record();
    EXPECT_EQ(s.daily_blinks, 0u);
    EXPECT_EQ(s.daily_focus_secs, 0u);
    EXPECT_EQ(s.daily_date, "2025-06-16");
    EXPECT_EQ(a.body, state_to_json(s));

    call(app, "ack_blink");
    EXPECT_EQ(record().daily_blinks, 1u);
}

// A new date 5000 s later: reading commands still report the old date and counters and leave the
// record equal.
TEST_F(CommandShellTest, ReadingCommandsDoNotRollTheDayOver) {
    edit([](WellnessState& s) { s.daily_blinks = 5; });
    clock.set_date("2025-06-16");
    clock.advance(5000);
    const WellnessState before = record();
    EXPECT_EQ(call(app, "get_state").body, state_to_json(before));
    EXPECT_THAT(
        call(app, "get_daily_summary").body,
        ::testing::StartsWith(R"({"date":"2025-06-15","focus_mins":0,"sessions":0,"blinks":5,)"));
    EXPECT_EQ(record(), before);
}

}  // namespace
}  // namespace verdalune::testkit
