#include "shell/bridge_message.h"

#include <glib.h>

#include <cstdint>
#include <utility>

namespace shell {

namespace {

bool hex4(std::string_view s, std::size_t& i, std::uint32_t& out) {
    if (s.size() - i < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = s[i++];
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::string> decode_json_string(std::string_view json) {
    // Raw bytes must be UTF-8 (GLib also refuses a raw NUL, which JSON does too).
    if (json.size() < 2 || json.front() != '"' || json.back() != '"' ||
        !g_utf8_validate_len(json.data(), json.size(), nullptr)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(json.size() - 2);
    const std::size_t end = json.size() - 1;
    std::size_t i = 1;
    while (i < end) {
        const auto c = static_cast<unsigned char>(json[i++]);
        if (c == '"' || c < 0x20) return std::nullopt;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (i >= end) return std::nullopt;
        switch (json[i++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(json.substr(0, end), i, cp)) return std::nullopt;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (end - i < 6 || json[i] != '\\' || json[i + 1] != 'u') return std::nullopt;
                    i += 2;
                    if (!hex4(json.substr(0, end), i, low) || low < 0xDC00 || low > 0xDFFF)
                        return std::nullopt;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(out, cp);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

Result<BridgeRequest> decode_bridge_message(PostedMessage posted) {
    using R = Result<BridgeRequest>;
    if (!posted.is_object)
        return R::error("invalid command message: expected an object {cmd, args}");
    if (!posted.cmd_json) return R::error("invalid command message: \"cmd\" must be a string");
    auto cmd = decode_json_string(*posted.cmd_json);
    if (!cmd) return R::error("invalid command message: \"cmd\" is not valid Unicode text");
    if (cmd->empty()) return R::error("invalid command message: \"cmd\" is empty");
    if (cmd->size() > kMaxMessageBytes)
        return R::error("invalid command message: larger than 1048576 bytes");

    BridgeRequest request;
    request.cmd = std::move(*cmd);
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
