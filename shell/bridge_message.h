// The command bridge without the web view: the checks on a message a page
// posted, and where a well-formed call goes. The GTK bridge reads the posted
// value into a PostedMessage and answers through the routes; the fuzz target
// drives the same two functions with any bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/access.h"
#include "shell/shell.h"

namespace shell {

inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// What the web view read from the value a page posted ({cmd, args}).
struct PostedMessage {
    enum class Args { absent, object, not_object, unwritable };

    bool is_object = false;  // a plain object: not an array, null or a primitive
    // The member "cmd" when it is a string, as JSON.stringify writes it: a
    // NUL stays an escape instead of ending the text, and an unpaired
    // surrogate shows instead of being dropped.
    std::optional<std::string> cmd_json;
    Args args = Args::absent;  // the member "args" (absent: missing or undefined)
    std::string args_json;     // its JSON text when it is an object
};

// A well-formed call.
struct BridgeRequest {
    std::string cmd;
    std::string args_json;  // a JSON object
};

// The request, or the error text the page gets.
Result<BridgeRequest> decode_bridge_message(PostedMessage posted);

// The UTF-8 bytes of a JSON string literal (the whole text, quotes
// included); none when it is not one or holds an unpaired surrogate.
std::optional<std::string> decode_json_string(std::string_view json);

// The answer as the page's bridge reads it: {"ok":<json>} for a reply value
// (null when empty), {"err":"<text>"} for an error text.
std::string reply_envelope(bool ok, std::string_view body);

// Where a well-formed call goes.
struct BridgeRoutes {
    // A plug-in command the access check let through; answers the call itself.
    std::function<void(BridgeRequest&)> plugin;
    // The application's command handler (may be empty) and its handle.
    InvokeHandler invoke;
    ShellHandle app;
    // Answers the call; every refusal made here goes through it.
    std::function<void(bool ok, std::string body)> respond;
};

// A name with the "plugin:" prefix is checked against the authority first and
// refused with "Command <name> not allowed by ACL"; any other name goes to the
// application's handler, and a name it does not know is answered
// "Command <name> not found". Every call is answered exactly once, by this
// function, the plug-in route or the handler.
void route_bridge_request(const RuntimeAuthority& authority, const CallOrigin& origin,
                          BridgeRequest request, const BridgeRoutes& routes);

}  // namespace shell
