// The argument of "set_work_dur" as any bytes: the strict decoding of "mins"
// on its own, and the command through handle_command on a record in a running
// work phase and on one in a break. A refusal names the command and the key
// and leaves the record exactly as it was; an accepted value lands in the
// record as the command says.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "shell/shell.h"
#include "src/commands.h"
#include "src/state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_shell.h"

namespace {

using verdalune::Phase;
using verdalune::WellnessState;

shell::Result<std::uint32_t> decode(std::string args) {
    shell::CommandCall call;
    call.name = "set_work_dur";
    call.args_json = std::move(args);
    return shell::decode_u32_arg(call, "mins");
}

// Nesting depth of a JSON text that is known to be well formed.
int depth_of(std::string_view json) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// Properties of the decoder that do not depend on how it is written.
void check_decoder(const std::string& args, const shell::Result<std::uint32_t>& r) {
    if (!r) {
        VL_FUZZ_CHECK(verdalune::fuzz::contains(r.error_text(), "`set_work_dur`"),
                      r.error_text().c_str());
        VL_FUZZ_CHECK(verdalune::fuzz::contains(r.error_text(), "`mins`"), r.error_text().c_str());
        return;
    }
    // An accepted text is a whole JSON object: white space after it changes
    // nothing, anything else after it is refused.
    const auto spaced = decode(args + " \n\t\r");
    VL_FUZZ_CHECK(spaced.ok() && spaced.value() == r.value(), "trailing white space changed it");
    VL_FUZZ_CHECK(!decode(args + "x").ok(), "text after the object was accepted");
    VL_FUZZ_CHECK(!decode(args + "{}").ok(), "a second object was accepted");
    // Only top-level members count: nested inside another member, the
    // object's own "mins" is invisible and the outer one decides.
    const auto nested_first = decode(R"({"outer":)" + args + R"(,"mins":7})");
    const auto nested_last = decode(R"({"mins":7,"outer":)" + args + "}");
    if (depth_of(args) < 60) {
        VL_FUZZ_CHECK(nested_first.ok() && nested_first.value() == 7, "nested member leaked out");
        VL_FUZZ_CHECK(nested_last.ok() && nested_last.value() == 7, "nested member leaked out");
    }
    // A second top-level "mins" makes the call ambiguous.
    std::string doubled = args;
    const std::size_t close = doubled.rfind('}');
    VL_FUZZ_CHECK(close != std::string::npos, "accepted text without a closing brace");
    doubled.insert(close, R"(,"mins":7)");
    VL_FUZZ_CHECK(!decode(doubled).ok(), "a repeated key was accepted");
}

struct World {
    verdalune::testkit::RecordingShell rec;
    std::shared_ptr<verdalune::State> state;

    World(const WellnessState& initial, verdalune::Clock& clock)
        : state(std::make_shared<verdalune::State>(initial, clock)) {
        rec.manage(state);
        rec.add_window("main");
        rec.add_tray_icon("main");
    }
    WellnessState record() { return *state->lock(); }
};

void check_command(const std::string& args, const shell::Result<std::uint32_t>& r,
                   const WellnessState& initial, verdalune::Clock& clock) {
    World w(initial, clock);
    const auto answer = verdalune::testkit::call(w.rec.handle(), "set_work_dur", args);
    const WellnessState after = w.record();
    VL_FUZZ_CHECK(answer.handled && answer.replies == 1, "not answered exactly once");
    VL_FUZZ_CHECK(w.rec.calls_under_lock() == 0, "shell called under the lock");
    if (!r) {
        VL_FUZZ_CHECK(!answer.ok && answer.body == r.error_text(), "refusal text differs");
        VL_FUZZ_CHECK(after == initial, "a refused call changed the record");
        VL_FUZZ_CHECK(w.rec.lines().size() == 1, "a refused call did more than answer");
        return;
    }
    VL_FUZZ_CHECK(answer.ok && answer.body == "null", "accepted call not answered null");
    WellnessState want = initial;
    want.work_dur = r.value();
    if (initial.phase == Phase::work) {
        want.total_secs = r.value() * 60u;
        want.secs_remaining = want.total_secs;
    }
    VL_FUZZ_CHECK(after == want, "accepted value not applied as the command says");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    verdalune::testkit::FakeClock clock;
    const std::string args(reinterpret_cast<const char*>(data), size);
    const auto r = decode(args);
    check_decoder(args, r);

    WellnessState working = verdalune::initial_state(clock);
    working.running = true;
    working.secs_remaining = 420;
    working.paused_at = 5;
    check_command(args, r, working, clock);

    WellnessState in_break = verdalune::initial_state(clock);
    in_break.phase = Phase::long_break;
    in_break.total_secs = 600;
    in_break.secs_remaining = 600;
    in_break.exercise = "Splash cold water on your face";
    check_command(args, r, in_break, clock);
    return 0;
}
