/*
 * Tests that turn permission names into a grant table through resolve_capability, using the
 * manifests from permission_manifests and a capability that starts from page_grants. kGranted
 * holds the expected commands by group, and the first test builds "plugin:group|command" keys from
 * it to compare, sorted, with the table's allowed keys. resolve swaps only the permission list
 * into the page capability. On failure it returns an empty table after recording the error, so
 * later counts fail instead of stopping the test. Other tests cover how default sets expand, how
 * repeated and deny permissions stack as records under one key, and the error texts for unknown
 * names, a set that contains itself and a bad window pattern.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/context/catalogue.h"
#include "src/context/grants.h"

namespace verdalune::testkit {
namespace {

// The 100 granted commands, by group, written out here by hand.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification", {"notify", "request_permission"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_always_on_top",
      "set_focus",
      "set_title",
      "show",
      "start_dragging",
      "theme",
      "title"}},
};

// Copies page_grants so the windows and other settings stay as the page has them, and replaces
// only the permissions. On failure the error text goes into the test output and an empty
// GrantTable comes back, so the caller's size checks fail instead of reading a missing value.
shell::GrantTable resolve(std::vector<std::string> permissions) {
    auto capability = verdalune::page_grants();
    capability.permissions = std::move(permissions);
    auto table = verdalune::resolve_capability(verdalune::permission_manifests(), capability);
    EXPECT_TRUE(table) << table.error_text();
    return table ? std::move(table.value()) : shell::GrantTable{};
}

// Counts grant records over all keys, not keys. A key reached by two permissions holds two
// records, so for the page grants 100 keys give 102 records.
std::size_t records(const shell::CommandGrants& grants) {
    std::size_t n = 0;
    for (const auto& [key, list] : grants) n += list.size();
    return n;
}

TEST(Grants, PageGrantsResolveToTheHundredKeys) {
    auto table =
        verdalune::resolve_capability(verdalune::permission_manifests(), verdalune::page_grants());
    ASSERT_TRUE(table) << table.error_text();
    const auto& t = table.value();

    std::vector<std::string> expected;
    for (const auto& [group, commands] : kGranted) {
        // Keys take the form plugin:<group>|<command>. For example, group window with command
        // center gives plugin:window|center, and the same form holds for core permissions.
        for (const auto& c : commands) expected.push_back("plugin:" + group + "|" + c);
    }
    // The expected list is sorted because the keys taken from t.allowed are compared in the order
    // the table yields them.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> keys;
    for (const auto& [key, list] : t.allowed) keys.push_back(key);
    EXPECT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys, expected);

    // Two keys, tray set_icon and tray set_tooltip, each hold two records, so the total is 100 + 2
    // = 102.
    EXPECT_EQ(records(t.allowed), 102u);
    for (const auto& [key, list] : t.allowed) {
        const bool doubled = key == "plugin:tray|set_icon" || key == "plugin:tray|set_tooltip";
        EXPECT_EQ(list.size(), doubled ? 2u : 1u) << key;
        for (const auto& r : list) {
            // Every record carries the page capability's own settings: local execution, the five
            // window patterns in this order, no webview patterns and no scope.
            EXPECT_EQ(r.exec_context.kind, shell::ExecContext::Kind::local) << key;
            std::vector<std::string> windows;
            for (const auto& p : r.window_patterns) windows.push_back(p.text);
            EXPECT_EQ(windows,
                      (std::vector<std::string>{"break", "eye", "main", "mini", "posture"}))
                << key;
            EXPECT_TRUE(r.webview_patterns.empty()) << key;
            EXPECT_FALSE(r.scope_id.has_value()) << key;
        }
    }
    // The page capability reaches no deny permission, carries no scopes and leaves app-command
    // checking off.
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_TRUE(t.global_scopes.empty());
    EXPECT_FALSE(t.check_app_commands);
}

// The core default set expands set by set, in its stored order.
TEST(Grants, CoreDefaultSetExpandsToEightyEightEntries) {
    // core:default alone gives 88 keys with one record each, so no command is reached twice inside
    // it; the 12 further page keys come from permissions beyond core:default.
    const auto core = resolve({"core:default"});
    EXPECT_EQ(core.allowed.size(), 88u);
    EXPECT_EQ(records(core.allowed), 88u);
    EXPECT_TRUE(core.denied.empty());

    // Each member of core's default set is checked by name and position, then resolved on its own
    // to count its records.
    const auto manifests = verdalune::permission_manifests();
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"core:path:default", 8},      {"core:event:default", 4}, {"core:window:default", 26},
        {"core:webview:default", 4},   {"core:app:default", 7},   {"core:image:default", 5},
        {"core:resources:default", 1}, {"core:menu:default", 22}, {"core:tray:default", 11},
    };
    // default_set is dereferenced without a check, so the core manifest must have a default set,
    // and its members keep their stored order.
    const auto& members = manifests.at("core").default_set->permissions;
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i], expected[i].first);
        // The counts per member add up to the whole set: 8+4+26+4+7+5+1+22+11 = 88.
        EXPECT_EQ(records(resolve({members[i]}).allowed), expected[i].second) << members[i];
    }
}

TEST(Grants, ResolutionEdgeCases) {
    struct Case {
        std::vector<std::string> permissions;
        std::map<std::string, std::size_t> allowed;  // key -> records
        std::map<std::string, std::size_t> denied;
    };
    // Each permission adds one record per command it reaches, even when the command is the same.
    // The three dialog allow permissions all land on plugin:dialog|message, giving 3 records, and
    // deny permissions fill denied in the same way. In the tray case, core:tray:default already
    // reaches set_icon once and the two repeated allow-set-icon entries make it 3, so duplicates
    // are not merged.
    const Case cases[] = {
        {{"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message"},
         {{"plugin:dialog|message", 3}},
         {}},
        {{"dialog:deny-ask", "dialog:deny-confirm"}, {}, {{"plugin:dialog|message", 2}}},
        {{"dialog:default"},
         {{"plugin:dialog|message", 1}, {"plugin:dialog|open", 1}, {"plugin:dialog|save", 1}},
         {}},
        {{"shell:default"}, {{"plugin:shell|open", 1}}, {}},
        {{"process:default"}, {{"plugin:process|exit", 1}, {"plugin:process|restart", 1}}, {}},
        {{"core:menu:allow-set-icon", "core:tray:allow-set-icon", "core:window:allow-set-icon"},
         {{"plugin:menu|set_icon", 1}, {"plugin:tray|set_icon", 1}, {"plugin:window|set_icon", 1}},
         {}},
        {{"core:tray:default", "core:tray:allow-set-icon", "core:tray:allow-set-icon"},
         {{"plugin:tray|get_by_id", 1},
          {"plugin:tray|new", 1},
          {"plugin:tray|remove_by_id", 1},
          {"plugin:tray|set_icon", 3},
          {"plugin:tray|set_icon_as_template", 1},
          {"plugin:tray|set_menu", 1},
          {"plugin:tray|set_show_menu_on_left_click", 1},
          {"plugin:tray|set_temp_dir_path", 1},
          {"plugin:tray|set_title", 1},
          {"plugin:tray|set_tooltip", 1},
          {"plugin:tray|set_visible", 1}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.permissions.front());
        const auto t = resolve(c.permissions);
        std::map<std::string, std::size_t> allowed, denied;
        // Only the record count per key is compared, and both maps must match exactly, so an extra
        // or missing key fails the case.
        for (const auto& [k, v] : t.allowed) allowed[k] = v.size();
        for (const auto& [k, v] : t.denied) denied[k] = v.size();
        EXPECT_EQ(allowed, c.allowed);
        EXPECT_EQ(denied, c.denied);
    }
}

TEST(Grants, UnknownNamesAreErrors) {
    struct Case {
        const char* name;
        const char* error;
    };
    // A name is split into group and permission, and a name with no colon reaches the group lookup
    // with an empty group. Names match exactly, so Core and allow_center are unknown.
    const Case cases[] = {
        {"core:window:allow-fly", "unknown permission `allow-fly` in group `core:window`"},
        {"nosuch:default", "unknown permission group `nosuch` in `nosuch:default`"},
        {"allow-open", "unknown permission group `` in `allow-open`"},
        {"core:window:allow_center", "unknown permission `allow_center` in group `core:window`"},
        {"Core:default", "unknown permission group `Core` in `Core:default`"},
    };
    for (const auto& c : cases) {
        // Each case starts from the page capability, so only the one bad name can cause the error.
        auto capability = verdalune::page_grants();
        capability.permissions = {c.name};
        auto t = verdalune::resolve_capability(verdalune::permission_manifests(), capability);
        ASSERT_FALSE(t) << c.name;
        EXPECT_EQ(t.error_text(), c.error);
    }
}

TEST(Grants, ASetThatReachesItselfIsAnError) {
    // The manifests are a mutable copy. Appending shell:default to its own default set makes
    // expansion reach that set again, which must end in an error.
    auto manifests = verdalune::permission_manifests();
    manifests.at("shell").default_set->permissions.push_back("shell:default");
    auto capability = verdalune::page_grants();
    capability.permissions = {"shell:default"};
    auto t = verdalune::resolve_capability(manifests, capability);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error_text(), "permission set `shell:default` contains itself");
}

TEST(Grants, ABadWindowPatternIsAnError) {
    auto capability = verdalune::page_grants();
    // Window patterns are parsed while resolving. The text here ends in a single backslash, an
    // escape with nothing after it.
    capability.windows.push_back("bad\\");
    auto t = verdalune::resolve_capability(verdalune::permission_manifests(), capability);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error_text(), "pattern `bad\\` ends with an unfinished escape");
}

}  // namespace
}  // namespace verdalune::testkit
