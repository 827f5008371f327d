// The permission catalogue: one manifest per command group, derived from
// compact data (each group's commands and default set) by the naming rule.
#pragma once

#include <string_view>

#include "shell/access.h"

namespace verdalune {

// The fifteen manifests, keyed by group name.
shell::PermissionManifests permission_manifests();

// The plug-in name a group's commands carry in their keys: the group name
// less a leading "core:" ("core:window" -> "window", "dialog" -> "dialog").
std::string_view plugin_of_group(std::string_view group);

}  // namespace verdalune
