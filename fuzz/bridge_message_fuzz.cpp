// The command bridge from a page's message to its one answer, with any bytes:
// the checks on the posted message (shape, name, arguments, sizes, invalid
// UTF-8, NUL bytes), the access check for plug-in names, the core's command
// handler behind it, and the reply envelope the page parses.
//
// Input (readable seeds; the fuzzer mutates it as bytes):
//   line 1: "m" and an optional " <window label>": the message is a plain
//           object; anything else: it is not (an array, null, a number)
//   line 2: a line starting with '"': "cmd" as JSON.stringify wrote it;
//           anything else: no "cmd", or one that is not a string
//   rest:   "args": empty: absent; "!": cannot be written as JSON; starting
//           with '{': an object with this JSON text; anything else: not an object
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/invariants.h"
#include "fuzz/json_check.h"
#include "shell/access.h"
#include "shell/bridge_message.h"
#include "shell/text.h"
#include "src/commands.h"
#include "src/context/build_context.h"
#include "src/state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/glib_repair.h"
#include "tests/support/recording_shell.h"

namespace {

using shell::PostedMessage;

constexpr std::array<std::string_view, 15> kCommands{
    "get_state",     "start",     "pause",      "reset",       "skip",
    "set_work_dur",  "ack_blink", "ack_water",  "ack_stretch", "ack_posture",
    "dismiss_break", "open_mini", "close_mini", "open_main",   "get_daily_summary"};

const shell::RuntimeAuthority& authority() {
    static const shell::RuntimeAuthority kAuthority = [] {
        auto context = verdalune::build_context(verdalune::embedded_asset_store());
        VL_FUZZ_CHECK(context.ok(), "the context does not build");
        return context.value().authority;
    }();
    return kAuthority;
}

std::string_view next_line(std::string_view& rest) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    return line;
}

// The page parses the envelope: one member, "ok" with a JSON value or "err"
// with the text (made valid UTF-8 on the way).
void check_envelope(bool ok, const std::string& body) {
    const std::string envelope = shell::reply_envelope(ok, body);
    VL_FUZZ_CHECK(verdalune::fuzz::is_json(envelope), envelope.c_str());
    if (ok) {
        VL_FUZZ_CHECK(envelope.starts_with("{\"ok\":"), "an answer is not an ok envelope");
        return;
    }
    VL_FUZZ_CHECK(envelope.starts_with("{\"err\":") && envelope.ends_with("}"),
                  "not an err envelope");
    const std::string_view quoted = std::string_view(envelope).substr(7, envelope.size() - 8);
    const auto text = verdalune::fuzz::JsonReader(quoted).whole_string();
    VL_FUZZ_CHECK(text && *text == verdalune::testkit::glib_repair(body, true),
                  "the error text does not come back whole");
}

// A decoded name written out again and decoded gives the same bytes.
void check_string_round_trip(const std::string& text) {
    const auto again = shell::decode_json_string(shell::json_quote(text));
    VL_FUZZ_CHECK(again && *again == text, "a decoded name does not decode again the same");
}

struct Outcome {
    int answers = 0;
    bool ok = false;
    std::string body;
    int plugin_calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    verdalune::testkit::FakeClock clock;
    std::string_view rest(reinterpret_cast<const char*>(data), size);

    PostedMessage posted;
    const std::string_view shape = next_line(rest);
    posted.is_object = shape.starts_with('m');
    shell::CallOrigin origin;
    origin.window_label = shape.size() > 2 ? std::string(shape.substr(2)) : "main";
    origin.webview_label = origin.window_label;
    const std::string_view cmd = next_line(rest);
    // No "cmd" and a "cmd" that is not a string read the same: not a string.
    if (cmd.starts_with('"')) posted.cmd_json = std::string(cmd);
    const std::optional<std::string> name =
        posted.cmd_json ? shell::decode_json_string(*posted.cmd_json) : std::nullopt;
    if (name) check_string_round_trip(*name);
    if (rest.empty()) {
        posted.args = PostedMessage::Args::absent;
    } else if (rest == "!") {
        posted.args = PostedMessage::Args::unwritable;
    } else if (rest.front() == '{') {
        posted.args = PostedMessage::Args::object;
        posted.args_json = std::string(rest);
    } else {
        posted.args = PostedMessage::Args::not_object;
    }
    const PostedMessage sent = posted;

    verdalune::testkit::RecordingShell rec;
    auto state = std::make_shared<verdalune::State>(clock);
    rec.manage(state);
    rec.add_window("main");
    rec.add_tray_icon("main");
    const verdalune::WellnessState before = *state->lock();

    Outcome out;
    auto decoded = shell::decode_bridge_message(std::move(posted));
    if (!decoded) {
        out.answers = 1;
        out.body = decoded.error_text();
        const bool shape_error = out.body.starts_with("invalid command message");
        const bool args_error =
            name && out.body.starts_with("invalid arguments for " + *name + ": ");
        VL_FUZZ_CHECK(shape_error || args_error, out.body.c_str());
    } else {
        const shell::BridgeRequest request = decoded.value();
        VL_FUZZ_CHECK(sent.is_object && name && request.cmd == *name && !request.cmd.empty(),
                      "the name did not pass through unchanged");
        VL_FUZZ_CHECK(request.args_json.starts_with('{'), "arguments that are not an object");
        VL_FUZZ_CHECK(request.cmd.size() + request.args_json.size() <= shell::kMaxMessageBytes,
                      "an oversized message got through");

        shell::BridgeRoutes routes;
        routes.plugin = [&](shell::BridgeRequest& r) {
            ++out.plugin_calls;
            VL_FUZZ_CHECK(r.cmd == request.cmd, "the plug-in got another name");
            routes.respond(true, "null");
        };
        routes.invoke = [](shell::ShellHandle app, shell::CommandCall& call) {
            return verdalune::handle_command(app, call);
        };
        routes.app = rec.handle();
        routes.respond = [&](bool ok, std::string body) {
            ++out.answers;
            out.ok = ok;
            out.body = std::move(body);
        };
        shell::route_bridge_request(authority(), origin, request, routes);

        const bool plugin = request.cmd.starts_with("plugin:");
        const bool known =
            std::find(kCommands.begin(), kCommands.end(), request.cmd) != kCommands.end();
        if (plugin) {
            const auto refusal = shell::check_command_access(authority(), request.cmd, origin);
            VL_FUZZ_CHECK(out.plugin_calls == (refusal ? 0 : 1),
                          "the plug-in route and the check disagree");
            if (refusal) {
                VL_FUZZ_CHECK(
                    !out.ok && out.body == "Command " + request.cmd + " not allowed by ACL",
                    out.body.c_str());
            }
        } else if (!known) {
            VL_FUZZ_CHECK(!out.ok && out.body == "Command " + request.cmd + " not found",
                          out.body.c_str());
            VL_FUZZ_CHECK(rec.lines(true).empty(), "an unknown name reached the shell");
        }
        VL_FUZZ_CHECK(out.plugin_calls == 0 || plugin, "a plug-in reached without the prefix");
    }

    VL_FUZZ_CHECK(out.answers == 1, "not answered exactly once");
    check_envelope(out.ok, out.body);
    const verdalune::WellnessState after = *state->lock();
    if (!out.ok) VL_FUZZ_CHECK(after == before, "a refused call changed the record");
    verdalune::fuzz::check_record(after);
    VL_FUZZ_CHECK(rec.calls_under_lock() == 0, "shell called under the lock");
    return 0;
}
