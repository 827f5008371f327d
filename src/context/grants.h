// Capabilities and their resolution into the grant table the shell enforces.
#pragma once

#include <string>
#include <vector>

#include "shell/access.h"
#include "shell/shell.h"

namespace verdalune {

// A named bundle of permissions granted to windows.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // label patterns
    std::vector<std::string> webviews;     // label patterns
    bool local = true;                     // our own pages only
    std::vector<std::string> remote_urls;  // URL patterns when not local
    std::vector<std::string> permissions;  // qualified names ("core:default")
};

// The program's one capability.
Capability page_grants();

// Resolves the capability's permission names against the catalogue: a
// qualified name splits at its last colon into group and identifier,
// "default" names the group's default set, sets expand to their members in
// stored order, and every permission adds one record per allowed or denied
// command under "plugin:<plug-in>|<command>". Records are not merged. A name
// no manifest holds, a set that reaches itself, or a label pattern that does
// not compile is an error.
shell::Result<shell::GrantTable> resolve_capability(const shell::PermissionManifests& manifests,
                                                    const Capability& capability);

}  // namespace verdalune
