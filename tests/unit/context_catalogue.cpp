/*
 * Checks the permission catalogue returned by permission_manifests: a map from group name to
 * manifest, each holding single-command allow and deny permissions and an ordered default set. The
 * tests fix the group list and per-group counts, and the rule tying a permission's identifier to
 * its command. They also require every default-set member to name a real permission or another
 * group's default, pin the stored order of each default set, and list which groups share an
 * identifier. plugin_of_group is checked on three names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src/context/catalogue.h"

namespace verdalune::testkit {
namespace {

// Expected figures for one group: distinct commands, permissions, default-set members, and allow-
// permissions not in the default set.
struct GroupCounts {
    const char* group;
    std::size_t commands;
    std::size_t permissions;
    std::size_t default_set;
    std::size_t allows_outside_default;
};

// The catalogue's figures per group.
const GroupCounts kCounts[] = {
    {"core", 0, 0, 9, 0},
    {"core:app", 14, 28, 7, 7},
    {"core:event", 4, 8, 4, 0},
    {"core:image", 5, 10, 5, 0},
    {"core:menu", 22, 44, 22, 0},
    {"core:path", 8, 16, 8, 0},
    {"core:resources", 1, 2, 1, 0},
    {"core:tray", 11, 22, 11, 0},
    {"core:webview", 18, 36, 4, 14},
    {"core:window", 76, 152, 26, 50},
    {"dialog", 3, 10, 3, 2},
    {"notification", 16, 32, 16, 0},
    {"process", 2, 4, 2, 0},
    {"shell", 5, 10, 1, 4},
    {"updater", 4, 8, 4, 0},
};

// Turns a command name into identifier spelling, e.g. "shell_version" becomes "shell-version".
std::string hyphenated(std::string s) {
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

// Iterating the map gives names in byte order, so "core" precedes "core:app" and every core group
// precedes "dialog". The list must equal the order of kCounts.
TEST(Catalogue, GroupsInByteOrderWithTheirCounts) {
    const auto manifests = verdalune::permission_manifests();
    std::vector<std::string> names;
    for (const auto& [name, m] : manifests) names.push_back(name);
    std::vector<std::string> expected;
    for (const auto& c : kCounts) expected.emplace_back(c.group);
    EXPECT_EQ(names, expected);

    std::size_t all_permissions = 0;
    std::size_t all_commands = 0;
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.group);
        const auto it = manifests.find(c.group);
        ASSERT_NE(it, manifests.end());
        const auto& m = it->second;
        std::set<std::string> commands;
        std::size_t allows = 0;
        // Commands from both lists feed one set, so it counts distinct commands. Most groups have
        // two permissions per command, but dialog has 10 permissions for 3 commands because four
        // extra identifiers map to message.
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            // Exactly one command in the two lists together.
            EXPECT_EQ(p.commands_allow.size() + p.commands_deny.size(), 1u) << id;
            for (const auto& cmd : p.commands_allow) commands.insert(cmd);
            for (const auto& cmd : p.commands_deny) commands.insert(cmd);
            // A prefix test: rfind starting at position 0 can only match at the start.
            if (id.rfind("allow-", 0) == 0) ++allows;
        }
        EXPECT_EQ(commands.size(), c.commands);
        EXPECT_EQ(m.permissions.size(), c.permissions);
        ASSERT_TRUE(m.default_set.has_value());
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->permissions.size(), c.default_set);
        // Subtracting the default-set size leaves the allow- permissions outside it. For example,
        // core:window has 152 / 2 = 76 allows and 26 defaults, giving 50. core is exempt because
        // its set lists other groups' defaults and it has no permissions of its own.
        EXPECT_EQ(allows - (c.group == std::string("core") ? 0 : c.default_set),
                  c.allows_outside_default);
        EXPECT_TRUE(m.sets.empty());
        EXPECT_FALSE(m.global_scope.has_value());
        all_permissions += m.permissions.size();
        all_commands += commands.size();
    }
    // Sums over the table: 382 permissions and 189 commands.
    EXPECT_EQ(all_permissions, 382u);
    EXPECT_EQ(all_commands, 189u);
}

// Derives each permission's expected identifier from its one command ("allow-" or "deny-" plus the
// hyphenated name) and collects every mismatch as group:id->command. Exactly four mismatches are
// accepted, all dialog entries that route ask and confirm to message.
TEST(Catalogue, PermissionsFollowTheNamingRuleExceptFourDialogNames) {
    const auto manifests = verdalune::permission_manifests();
    std::set<std::string> exceptions;
    for (const auto& [group, m] : manifests) {
        for (const auto& [id, p] : m.permissions) {
            const bool allow = !p.commands_allow.empty();
            // Indexing [0] relies on the rule, asserted in the first test, of exactly one command
            // across both lists.
            const std::string command = allow ? p.commands_allow[0] : p.commands_deny[0];
            if (id != (allow ? "allow-" : "deny-") + hyphenated(command)) {
                exceptions.insert(group + ":" + id + "->" + command);
            }
        }
    }
    EXPECT_EQ(exceptions, (std::set<std::string>{
                              "dialog:allow-ask->message",
                              "dialog:allow-confirm->message",
                              "dialog:deny-ask->message",
                              "dialog:deny-confirm->message",
                          }));
}

// Members may be qualified. Splitting at the last colon turns "core:path:default" into group
// "core:path" and id "default", while an unqualified "allow-version" stays in its own group. The
// id "default" names the target group's default set, not a permission.
TEST(Catalogue, DefaultSetMembersExistInTheirGroups) {
    const auto manifests = verdalune::permission_manifests();
    for (const auto& [group, m] : manifests) {
        // Dereferencing default_set relies on every group having one, which the first test
        // asserts.
        for (const auto& member : m.default_set->permissions) {
            SCOPED_TRACE(group + " -> " + member);
            const auto colon = member.rfind(':');
            const std::string g = colon == std::string::npos ? group : member.substr(0, colon);
            const std::string id = colon == std::string::npos ? member : member.substr(colon + 1);
            const auto target = manifests.find(g);
            ASSERT_NE(target, manifests.end());
            EXPECT_TRUE(id == "default" || target->second.permissions.count(id) == 1);
        }
    }
    // core's default set consists only of the other core groups' default sets, in exactly this
    // order.
    EXPECT_EQ(manifests.at("core").default_set->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_TRUE(manifests.at("core").permissions.empty());
}

// Each group's default set in its stored order, written out apart from the
// catalogue: the grants resolve a set member by member, so order matters.
TEST(Catalogue, DefaultSetsInTheirStoredOrder) {
    // Each list is compared whole, so a missing, extra or reordered member fails. core's own set
    // is checked in the previous test.
    const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
        {"core:app",
         {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image",
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu",
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
          "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"allow-close"}},
        {"core:tray",
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
        {"dialog", {"allow-message", "allow-save", "allow-open"}},
        {"notification",
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-cancel",
          "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
          "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
          "allow-create-channel", "allow-permission-state"}},
        {"process", {"allow-exit", "allow-restart"}},
        {"shell", {"allow-open"}},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    };
    const auto manifests = verdalune::permission_manifests();
    for (const auto& [group, members] : sets) {
        EXPECT_EQ(manifests.at(group).default_set->permissions, members) << group;
    }
}

// One identifier in several groups names that group's own command.
TEST(Catalogue, SharedIdentifiersNameEachGroupsCommand) {
    // Holders are collected in map order, which is byte order, so each expected group list is
    // written sorted.
    const auto manifests = verdalune::permission_manifests();
    struct Case {
        const char* id;
        std::vector<const char*> groups;
    };
    const Case cases[] = {
        {"allow-set-icon", {"core:menu", "core:tray", "core:window"}},
        {"allow-new", {"core:image", "core:menu", "core:tray"}},
        {"allow-close", {"core:resources", "core:window"}},
        {"allow-show", {"core:window", "notification"}},
        {"allow-open", {"dialog", "shell"}},
        {"allow-register-listener", {"core:app", "notification"}},
        {"allow-set-title", {"core:tray", "core:window"}},
        {"deny-set-enabled", {"core:menu", "core:window"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> holders;
        for (const auto& [group, m] : manifests) {
            if (m.permissions.count(c.id)) holders.push_back(group);
        }
        EXPECT_EQ(holders, std::vector<std::string>(c.groups.begin(), c.groups.end())) << c.id;
    }
    // allow-message, allow-ask and allow-confirm all grant the same "message" command.
    for (const char* id : {"allow-message", "allow-ask", "allow-confirm"}) {
        EXPECT_EQ(manifests.at("dialog").permissions.at(id).commands_allow,
                  std::vector<std::string>{"message"})
            << id;
    }
    // The command keeps its underscore; only the identifier is hyphenated.
    EXPECT_EQ(manifests.at("core:app").permissions.at("allow-shell-version").commands_allow,
              std::vector<std::string>{"shell_version"});
}

// Expected results: the part after "core:" for a core group, the name itself otherwise, and "core"
// for the bare group.
TEST(Catalogue, PluginNameOfAGroup) {
    EXPECT_EQ(verdalune::plugin_of_group("core:window"), "window");
    EXPECT_EQ(verdalune::plugin_of_group("dialog"), "dialog");
    EXPECT_EQ(verdalune::plugin_of_group("core"), "core");
}

}  // namespace
}  // namespace verdalune::testkit
