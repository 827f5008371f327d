// The shell's access check for plug-in commands called by pages: permission
// manifests, the resolved grant table and the run-time authority built from them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace shell {

// ---------------------------------------------------------------- manifests

// One permission of a command group: the commands it allows and denies.
struct PermissionEntry {
    std::string identifier;  // "allow-set-icon"
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
};

// A named list of permissions. A member is an identifier of the same group
// ("allow-version") or a qualified name of another group ("core:path:default").
struct PermissionSetEntry {
    std::string identifier;  // "default"
    std::string description;
    std::vector<std::string> permissions;
};

// The permissions of one command group.
struct PermissionManifest {
    std::optional<PermissionSetEntry> default_set;
    std::map<std::string, PermissionEntry, std::less<>> permissions;
    std::map<std::string, PermissionSetEntry, std::less<>> sets;
    std::optional<std::string> global_scope;  // JSON text
};

// Group name ("core:window") -> manifest, ordered by the bytes of the name.
using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// ---------------------------------------------------------------- grants

// A compiled wildcard pattern for window and web-view labels (and remote URLs):
// '*' matches any run of characters, '?' exactly one character, '\' makes the
// next character literal. Everything else matches itself, case-sensitively.
struct LabelPattern {
    std::string text;  // as written
    struct Token {
        enum class Kind { literal, any_one, any_run };
        Kind kind = Kind::literal;
        char ch = 0;
    };
    std::vector<Token> tokens;
};

Result<LabelPattern> compile_label_pattern(std::string_view text);
bool pattern_matches(const LabelPattern& pattern, std::string_view subject);

// Where a grant applies: our own embedded pages, or remote pages whose address
// matches the pattern.
struct ExecContext {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    std::optional<LabelPattern> url_pattern;  // set for remote
};

// One record of a granted (or denied) command.
struct CommandGrant {
    ExecContext exec_context;
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// Full command name ("plugin:window|center") -> its records, in byte order.
using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct GrantTable {
    CommandGrants allowed;
    CommandGrants denied;
    std::map<std::uint64_t, std::string> command_scopes;  // scope id -> JSON text
    std::map<std::string, std::string> global_scopes;     // plug-in -> JSON text
    bool check_app_commands = false;
};

// The authority the shell consults for every page call. Read-only once built.
struct RuntimeAuthority {
    PermissionManifests manifests;
    GrantTable grants;
};

RuntimeAuthority build_runtime_authority(PermissionManifests manifests, GrantTable grants);

// ---------------------------------------------------------------- the check

// The shell's own command that hands a page the data of a channel; internal
// plumbing of the bridge, never refused.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__vl|fetch_channel_data";

// Where the calling page came from.
struct CallOrigin {
    std::string window_label;
    std::string webview_label;
    bool local = true;       // one of our embedded pages
    std::string remote_url;  // when not local
};

// The allowed records that grant this call; empty when none does. A call that
// a denied record matches is granted by none.
std::vector<const CommandGrant*> matching_grants(const RuntimeAuthority&, std::string_view name,
                                                 const CallOrigin& origin);

// None when the call may go on; otherwise the refusal text
// "Command <name> not allowed by ACL".
std::optional<std::string> check_command_access(const RuntimeAuthority&, std::string_view name,
                                                const CallOrigin& origin);

}  // namespace shell
