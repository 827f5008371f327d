// handle_command driven by a script of calls with any names and argument
// bytes, mixed with ticks, clock jumps, date changes and a shell that cannot
// create windows. Every one of the fifteen names is answered exactly once;
// every other name is left unanswered and touches nothing; a refused call
// leaves the record as it was; the record's invariants hold after each step;
// no shell operation runs under the lock.
//
// Input: one step per line, "<name> <argument bytes>" (no argument: "{}").
// Lines starting with '~' steer the world instead:
//   ~tick          one tick of the ticker
//   ~wait <secs>   the wall clock moves (negative: set back)
//   ~date <text>   the local date becomes the text
//   ~nowin         from now on the shell fails to create windows
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/invariants.h"
#include "shell/shell.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/state_json.h"
#include "src/ticker.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_shell.h"

namespace {

using verdalune::WellnessState;

constexpr std::size_t kMaxSteps = 256;
constexpr std::int64_t kStart = 1'750'000'000;

constexpr std::array<std::string_view, 15> kCommands{
    "get_state",     "start",     "pause",      "reset",       "skip",
    "set_work_dur",  "ack_blink", "ack_water",  "ack_stretch", "ack_posture",
    "dismiss_break", "open_mini", "close_mini", "open_main",   "get_daily_summary"};

// The commands that only read the record or only handle windows.
constexpr std::array<std::string_view, 5> kLeaveRecord{"get_state", "get_daily_summary",
                                                       "open_mini", "close_mini", "open_main"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct World {
    verdalune::testkit::RecordingShell rec;
    std::shared_ptr<verdalune::State> state;
    bool windows_fail = false;

    explicit World(verdalune::Clock& clock) : state(std::make_shared<verdalune::State>(clock)) {
        rec.manage(state);
        rec.add_window("main");
        rec.add_tray_icon("main");
    }
    WellnessState record() { return *state->lock(); }
};

void directive(World& w, verdalune::testkit::FakeClock& clock, std::string_view name,
               std::string_view arg) {
    if (name == "~tick") {
        verdalune::tick_once(w.rec.handle());
    } else if (name == "~wait") {
        std::int64_t secs = 0;
        std::from_chars(arg.data(), arg.data() + arg.size(), secs);
        clock.advance(std::clamp<std::int64_t>(secs, -100'000'000, 100'000'000));
        // The core treats a clock before 1970 as fatal; the system never gives one.
        if (clock.now_unix_secs() < 0) clock.set(0);
    } else if (name == "~date") {
        clock.set_date(std::string(arg));
    } else if (name == "~nowin") {
        w.rec.fail("create_window", "no display");
        w.windows_fail = true;
    }
}

void command(World& w, std::string_view name, std::string_view args) {
    const WellnessState before = w.record();
    const bool had_mini = w.rec.has_window("mini");
    w.rec.clear();
    const auto answer =
        verdalune::testkit::call(w.rec.handle(), std::string(name), std::string(args));
    const WellnessState after = w.record();

    if (!among(kCommands, name)) {
        VL_FUZZ_CHECK(!answer.handled && answer.replies == 0, "an unknown name was answered");
        VL_FUZZ_CHECK(after == before, "an unknown name changed the record");
        VL_FUZZ_CHECK(w.rec.lines(true).empty(), "an unknown name reached the shell");
        return;
    }
    VL_FUZZ_CHECK(answer.handled && answer.replies == 1, "not answered exactly once");
    if (among(kLeaveRecord, name)) VL_FUZZ_CHECK(after == before, "a reading command changed it");
    if (!answer.ok) {
        VL_FUZZ_CHECK(after == before, "a refused call changed the record");
        if (name == "open_mini") {
            VL_FUZZ_CHECK(w.windows_fail && !had_mini, "open_mini failed with a window to show");
            VL_FUZZ_CHECK(answer.body == "no display", "open_mini lost the shell's error");
            VL_FUZZ_CHECK(w.rec.visible("main") == std::optional<bool>(false),
                          "main shown after a failed open_mini");
        } else {
            VL_FUZZ_CHECK(name == "set_work_dur", "a command refused that never refuses");
        }
        return;
    }
    if (name == "get_state" || name.starts_with("ack_")) {
        VL_FUZZ_CHECK(answer.body == verdalune::state_to_json(after), "reply is not the record");
    } else if (name == "get_daily_summary") {
        VL_FUZZ_CHECK(answer.body.starts_with("{\"date\":"), "reply is not the summary");
    } else {
        VL_FUZZ_CHECK(answer.body == "null", "reply is not null");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    verdalune::testkit::FakeClock clock(kStart, "2025-06-15");
    World w(clock);
    std::string_view script(reinterpret_cast<const char*>(data), size);
    for (std::size_t step = 0; step < kMaxSteps && !script.empty(); ++step) {
        const std::size_t nl = script.find('\n');
        const std::string_view line = script.substr(0, nl);
        script.remove_prefix(nl == std::string_view::npos ? script.size() : nl + 1);
        const std::size_t sp = line.find(' ');
        const std::string_view name = line.substr(0, sp);
        const std::string_view args = sp == std::string_view::npos ? "{}" : line.substr(sp + 1);
        if (name.starts_with('~')) {
            directive(w, clock, name, args);
        } else {
            command(w, name, args);
        }
        verdalune::fuzz::check_record(w.record());
        VL_FUZZ_CHECK(w.rec.calls_under_lock() == 0, "shell called under the lock");
    }
    return 0;
}
