/*
 * Validates what a page posted and passes the resulting call on. decode_bridge_message turns a
 * PostedMessage into a BridgeRequest or an error text, using decode_json_string for the command
 * name. route_bridge_request then sends the request either to the plug-in route, after the access
 * check, or to the application's handler. reply_envelope shapes the answer that the page's bridge
 * reads.
 */
#include "shell/bridge_message.h"

#include <cstdint>
#include <utility>

#include "shell/json_string.h"
#include "shell/text.h"

namespace shell {

std::optional<std::string> decode_json_string(std::string_view json) {
    // Raw bytes must be UTF-8, and hold no NUL, which JSON refuses too.
    if (!is_valid_utf8(json)) return std::nullopt;
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    // The whole input must be one string literal: "\"a\" " with a trailing space is refused,
    // because i stops before the space and so differs from the size.
    if (!read_json_string(json, i, out) || i != json.size()) return std::nullopt;
    return out;
}

std::string reply_envelope(bool ok, std::string_view body) {
    if (ok) {
        std::string out = "{\"ok\":";
        // The ok body is inserted as it stands, so it must already be JSON text; an error text is
        // quoted instead.
        out += body.empty() ? std::string_view("null") : body;
        out += '}';
        return out;
    }
    return "{\"err\":" + json_quote(body) + "}";
}

Result<BridgeRequest> decode_bridge_message(PostedMessage posted) {
    using R = Result<BridgeRequest>;
    if (!posted.is_object)
        return R::error("invalid command message: expected an object {cmd, args}");
    if (!posted.cmd_json) return R::error("invalid command message: \"cmd\" must be a string");
    auto cmd = decode_json_string(*posted.cmd_json);
    if (!cmd) return R::error("invalid command message: \"cmd\" is not valid Unicode text");
    if (cmd->empty()) return R::error("invalid command message: \"cmd\" is empty");
    // The name is limited on its own here, and again together with the arguments below.
    if (cmd->size() > kMaxMessageBytes)
        return R::error("invalid command message: larger than 1048576 bytes");

    BridgeRequest request;
    request.cmd = std::move(*cmd);
    const std::string bad_args = "invalid arguments for " + request.cmd + ": ";
    switch (posted.args) {
        case PostedMessage::Args::absent:
            // Absent arguments become an empty object, so the handler always receives object text.
            request.args_json = "{}";
            return request;
        case PostedMessage::Args::unwritable:
            return R::error(bad_args + "they cannot be written as JSON");
        case PostedMessage::Args::not_object:
            return R::error(bad_args + "\"args\" must be an object");
        case PostedMessage::Args::object:
            break;
    }
    // The text itself is checked even when the web view reported an object.
    if (posted.args_json.empty() || posted.args_json.front() != '{')
        return R::error(bad_args + "\"args\" must be an object");
    // For example, a 10-byte name with 1048570 bytes of arguments makes 1048580, which is over the
    // 1048576 limit.
    if (request.cmd.size() + posted.args_json.size() > kMaxMessageBytes)
        return R::error("invalid command message for " + request.cmd +
                        ": larger than 1048576 bytes");
    request.args_json = std::move(posted.args_json);
    return request;
}

void route_bridge_request(const RuntimeAuthority& authority, const CallOrigin& origin,
                          BridgeRequest request, const BridgeRoutes& routes) {
    if (request.cmd.starts_with("plugin:")) {
        // A refusal is answered here, and the plug-in route never sees the call.
        if (auto refusal = check_command_access(authority, request.cmd, origin)) {
            routes.respond(false, std::move(*refusal));
            return;
        }
        routes.plugin(request);
        return;
    }
    const std::string not_found = "Command " + request.cmd + " not found";
    if (!routes.invoke) {
        routes.respond(false, not_found);
        return;
    }
    CommandCall call;
    call.name = std::move(request.cmd);
    call.args_json = std::move(request.args_json);
    call.window_label = origin.window_label;
    call.respond = routes.respond;
    // A false return from the handler means it does not know the name, so the call is answered
    // here. A true return leaves the answer to the handler, through call.respond.
    if (!routes.invoke(routes.app, call)) routes.respond(false, not_found);
}

}  // namespace shell
