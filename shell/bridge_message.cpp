#include "shell/bridge_message.h"

#include <utility>

namespace shell {

Result<BridgeRequest> decode_bridge_message(PostedMessage posted) {
    using R = Result<BridgeRequest>;
    if (!posted.is_object)
        return R::error("invalid command message: expected an object {cmd, args}");
    if (!posted.cmd) return R::error("invalid command message: \"cmd\" must be a string");
    if (posted.cmd->empty()) return R::error("invalid command message: \"cmd\" is empty");
    if (posted.cmd->size() > kMaxMessageBytes)
        return R::error("invalid command message: larger than 1048576 bytes");

    BridgeRequest request;
    request.cmd = std::move(*posted.cmd);
    const std::string bad_args = "invalid arguments for " + request.cmd + ": ";
    switch (posted.args) {
        case PostedMessage::Args::absent:
            request.args_json = "{}";
            return request;
        case PostedMessage::Args::unwritable:
            return R::error(bad_args + "they cannot be written as JSON");
        case PostedMessage::Args::not_object:
            return R::error(bad_args + "\"args\" must be an object");
        case PostedMessage::Args::object:
            break;
    }
    if (posted.args_json.empty() || posted.args_json.front() != '{')
        return R::error(bad_args + "\"args\" must be an object");
    if (request.cmd.size() + posted.args_json.size() > kMaxMessageBytes)
        return R::error("invalid command message for " + request.cmd +
                        ": larger than 1048576 bytes");
    request.args_json = std::move(posted.args_json);
    return request;
}

void route_bridge_request(const RuntimeAuthority& authority, const CallOrigin& origin,
                          BridgeRequest request, const BridgeRoutes& routes) {
    if (request.cmd.starts_with("plugin:")) {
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
    if (!routes.invoke(routes.app, call)) routes.respond(false, not_found);
}

}  // namespace shell
