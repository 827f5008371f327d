// The shell's access check for plug-in commands called by pages: permission
// manifests, the resolved grant table and the run-time authority built from them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace shell {

// TODO(context): PermissionManifest, PermissionEntry, PermissionSetEntry,
// GrantTable, CommandGrant, LabelPattern, compile_label_pattern,
// build_runtime_authority.

// Placeholder until the grant table lands; the context work fills it.
struct RuntimeAuthority {};

// Where the calling page came from.
struct CallOrigin {
    std::string window_label;
    std::string webview_label;
    bool local = true;         // one of our embedded pages
    std::string remote_url;    // when not local
};

// Empty text when granted; otherwise the refusal text
// "Command <name> not allowed by ACL".
std::optional<std::string> check_command_access(const RuntimeAuthority&, std::string_view name,
                                                const CallOrigin& origin);

}  // namespace shell
