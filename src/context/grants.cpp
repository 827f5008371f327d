/*
 * Turns the program's capability into a grant table by resolving each permission name against the
 * manifests. resolve_capability first compiles the window and webview label patterns into a base
 * record. It then makes one record for local pages, or one per remote pattern, and runs a fresh
 * Resolver over every permission name in order. The Resolver walks sets depth first and tracks the
 * sets it is inside, so a cycle is reported instead of recursing forever. Any failure stops the
 * whole resolution and returns its error.
 */
#include "src/context/grants.h"

#include <algorithm>
#include <string_view>

#include "src/context/catalogue.h"

namespace verdalune {

namespace {

// Holds references to the catalogue, the record being granted and the table being filled, so it
// must not outlive any of them.
struct Resolver {
    const shell::PermissionManifests& manifests;
    const shell::CommandGrant& record;
    shell::GrantTable& table;
    std::vector<std::string> expanding;  // sets being expanded, outermost first

    shell::Status add_permission(std::string_view group, const shell::PermissionEntry& entry) {
        // Example: group "core:window" with command "close" gives the key "plugin:window|close".
        const std::string prefix = "plugin:" + std::string(plugin_of_group(group)) + "|";
        for (const auto& command : entry.commands_allow) {
            // Records are appended and not merged, so a command reached through two permissions
            // holds the record twice.
            table.allowed[prefix + command].push_back(record);
        }
        for (const auto& command : entry.commands_deny) {
            table.denied[prefix + command].push_back(record);
        }
        return shell::ok_status();
    }

    // `name` is qualified, or bare within `context_group` (a set member).
    shell::Status resolve(std::string_view name, std::string_view context_group) {
        std::string_view group = context_group;
        std::string_view identifier = name;
        // The split is at the last colon, so "core:window:allow-close" gives group "core:window"
        // and identifier "allow-close". A bare name keeps the context group, which is empty at top
        // level and so fails below.
        if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
            group = name.substr(0, colon);
            identifier = name.substr(colon + 1);
        }
        const auto manifest = manifests.find(group);
        if (group.empty() || manifest == manifests.end()) {
            return shell::Status::error("unknown permission group `" + std::string(group) +
                                        "` in `" + std::string(name) + "`");
        }
        const shell::PermissionManifest& m = manifest->second;
        const shell::PermissionSetEntry* set = nullptr;
        // "default" always means the default set, even when a permission or set has that
        // identifier. A group without a default set reports it as an unknown permission.
        if (identifier == "default") {
            if (m.default_set) set = &*m.default_set;
        } else if (auto p = m.permissions.find(identifier); p != m.permissions.end()) {
            // A single permission adds its commands at once, with no recursion.
            return add_permission(group, p->second);
        } else if (auto s = m.sets.find(identifier); s != m.sets.end()) {
            set = &s->second;
        }
        if (!set) {
            return shell::Status::error("unknown permission `" + std::string(identifier) +
                                        "` in group `" + std::string(group) + "`");
        }
        // A set that reaches itself would expand without end.
        std::string qualified = std::string(group) + ":" + set->identifier;
        // The path key is the group plus the set's stored identifier. A set met again on another
        // branch, rather than inside itself, is allowed.
        if (std::find(expanding.begin(), expanding.end(), qualified) != expanding.end()) {
            return shell::Status::error("permission set `" + qualified + "` contains itself");
        }
        expanding.push_back(std::move(qualified));
        for (const auto& member : set->permissions) {
            // An error returns at once without popping; the Resolver is not used again after a
            // failure.
            VL_TRY(resolve(member, group));
        }
        expanding.pop_back();
        return shell::ok_status();
    }
};

// Compiles the patterns in order; the first that fails ends the call with its error.
shell::Result<std::vector<shell::LabelPattern>> compile_all(const std::vector<std::string>& texts) {
    std::vector<shell::LabelPattern> out;
    for (const auto& text : texts) {
        out.push_back(VL_TRY(shell::compile_label_pattern(text)));
    }
    return out;
}

}  // namespace

// Grants the listed permissions to local pages in the five labelled windows, with no webview
// patterns and no remote addresses.
Capability page_grants() {
    return Capability{
        "page-grants",
        {"break", "eye", "main", "mini", "posture"},
        {},
        true,
        {},
        {
            "core:default",
            "core:window:allow-center",
            "core:window:allow-close",
            "core:window:allow-create",
            "core:window:allow-hide",
            "core:window:allow-set-always-on-top",
            "core:window:allow-set-focus",
            "core:window:allow-set-title",
            "core:window:allow-show",
            "core:window:allow-start-dragging",
            "core:tray:allow-set-icon",
            "core:tray:allow-set-tooltip",
            "notification:allow-notify",
            "notification:allow-request-permission",
            "shell:allow-open",
        },
    };
}

shell::Result<shell::GrantTable> resolve_capability(const shell::PermissionManifests& manifests,
                                                    const Capability& capability) {
    shell::CommandGrant record;
    record.window_patterns = VL_TRY(compile_all(capability.windows));
    record.webview_patterns = VL_TRY(compile_all(capability.webviews));

    shell::GrantTable table;
    std::vector<shell::CommandGrant> records;
    // A local capability yields exactly one record, with no exec context set here.
    if (capability.local) {
        records.push_back(record);
    } else {
        // One record per remote address pattern; no pattern grants nothing.
        for (const auto& url : capability.remote_urls) {
            shell::LabelPattern pattern = VL_TRY(shell::compile_label_pattern(url));
            shell::CommandGrant remote = record;
            remote.exec_context = {shell::ExecContext::Kind::remote, std::move(pattern)};
            records.push_back(std::move(remote));
        }
    }
    for (const auto& r : records) {
        // Each record gets its own Resolver, so the set-cycle path starts empty for every record.
        Resolver resolver{manifests, r, table, {}};
        for (const auto& name : capability.permissions) {
            VL_TRY(resolver.resolve(name, ""));
        }
    }
    return table;
}

}  // namespace verdalune
