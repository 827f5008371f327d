/*
 * Unit tests for the shell's command access check and label patterns. program_authority builds the
 * runtime authority from the program's own permission manifests and page grants, and the first
 * tests run command names and call origins through check_command_access, expecting either no
 * answer for a grant or the standard refusal text. Later tests build small grant tables by hand to
 * exercise denied records, checked app commands and remote-address records, then test
 * compile_label_pattern and pattern_matches directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/access.h"
#include "src/context/catalogue.h"
#include "src/context/grants.h"

namespace verdalune::testkit {
namespace {

using shell::CallOrigin;

shell::RuntimeAuthority program_authority() {
    auto manifests = verdalune::permission_manifests();
    auto table = verdalune::resolve_capability(manifests, verdalune::page_grants());
    // EXPECT_TRUE is used because GoogleTest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(table) << table.error_text();
    return shell::build_runtime_authority(std::move(manifests), std::move(table.value()));
}

// A local page with the label in both of the first two fields and no address.
CallOrigin local(std::string window) { return CallOrigin{window, window, true, ""}; }

// The exact refusal text check_command_access is expected to return for a denied name.
std::string refusal(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

TEST(AccessCheck, OutcomesOfPageCalls) {
    const auto authority = program_authority();
    struct Case {
        const char* name;
        CallOrigin origin;
        bool granted;
    };
    const Case cases[] = {
        // The page client module's subscription, from the three created windows.
        {"plugin:event|listen", local("main"), true},
        {"plugin:event|listen", local("mini"), true},
        {"plugin:event|listen", local("eye"), true},
        {"plugin:event|unlisten", local("mini"), true},
        // Labels the grants do not name, or name only as a longer/shorter text.
        {"plugin:event|listen", local("settings"), false},
        {"plugin:event|listen", local(""), false},
        {"plugin:event|listen", local("Main"), false},
        {"plugin:event|listen", local("main2"), false},
        {"plugin:event|listen", local("mai"), false},
        // The update check and what would follow it.
        {"plugin:updater|check", local("main"), false},
        {"plugin:updater|check", local("eye"), false},
        {"plugin:updater|download_and_install", local("main"), false},
        {"plugin:dialog|message", local("main"), false},
        {"plugin:process|restart", local("main"), false},
        // Letter case and the exact prefix matter.
        {"plugin:Event|listen", local("main"), false},
        {"plugin:event|Listen", local("main"), false},
        {"plugin:event|listen ", local("main"), false},
        {"plugin:event", local("main"), false},
        {"plugin:", local("main"), false},
        // Same word, different groups.
        {"plugin:tray|set_icon", local("main"), true},
        {"plugin:menu|set_icon", local("mini"), true},
        {"plugin:window|set_icon", local("main"), false},
        {"plugin:resources|close", local("main"), true},
        {"plugin:window|close", local("main"), true},
        {"plugin:window|destroy", local("main"), false},
        {"plugin:shell|open", local("main"), true},
        {"plugin:shell|execute", local("main"), false},
        {"plugin:notification|notify", local("eye"), true},
        {"plugin:notification|show", local("eye"), false},
        // Labels granted but never created still match exactly.
        {"plugin:window|show", local("posture"), true},
        {"plugin:window|show", local("break"), true},
        // App commands are never checked, whatever the window or name.
        {"get_state", local("main"), true},
        {"get_state", local("some-other-window"), true},
        {"no_such_command", local("x"), true},
        {"", local("main"), true},
        // Without the exact lower-case prefix a name is an app command.
        {"PLUGIN:event|listen", local("x"), true},
        {"Plugin:updater|check", local("main"), true},
        // A remote page is granted nothing.
        {"plugin:event|listen", CallOrigin{"main", "main", false, "https://example.com/"}, false},
        {"plugin:app|version", CallOrigin{"main", "main", false, "verdalune://localhost/"}, false},
        // The shell's own channel plumbing is never refused.
        {"plugin:__vl|fetch_channel_data", local("anything"), true},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags each failure with its case, since one TEST runs them all.
        SCOPED_TRACE(std::string(c.name) + " from " + c.origin.window_label +
                     (c.origin.local ? "" : " (remote)"));
        const auto answer = shell::check_command_access(authority, c.name, c.origin);
        // A grant is an empty optional; a refusal is the text itself, not a flag.
        if (c.granted) {
            EXPECT_EQ(answer, std::nullopt);
        } else {
            EXPECT_EQ(answer, std::optional<std::string>(refusal(c.name)));
        }
    }
}

TEST(AccessCheck, TwoRecordsStillGrantOnce) {
    const auto authority = program_authority();
    // tray|set_icon from main matches two grant records, menu|set_icon one, yet the check still
    // grants with no answer.
    EXPECT_EQ(shell::matching_grants(authority, "plugin:tray|set_icon", local("main")).size(), 2u);
    EXPECT_EQ(shell::matching_grants(authority, "plugin:menu|set_icon", local("main")).size(), 1u);
    EXPECT_EQ(shell::check_command_access(authority, "plugin:tray|set_icon", local("main")),
              std::nullopt);
}

// A grant limited to windows matching one pattern; value() relies on the pattern compiling, which
// holds for the plain labels and "*" used here.
shell::CommandGrant grant_for(const char* window) {
    shell::CommandGrant g;
    g.window_patterns.push_back(shell::compile_label_pattern(window).value());
    return g;
}

// The program's table denies nothing and keeps app commands unchecked; the
// check must still honour both switches when a table uses them.
TEST(AccessCheck, DeniedRecordsAndCheckedAppCommands) {
    shell::GrantTable table;
    table.allowed["plugin:x|y"].push_back(grant_for("*"));
    // The denied record for mini overrides the wildcard allow, so main passes and mini is refused.
    table.denied["plugin:x|y"].push_back(grant_for("mini"));
    table.allowed["get_state"].push_back(grant_for("main"));
    // With check_app_commands on, get_state needs a grant like a plugin command, so only main, the
    // one granted window, passes.
    table.check_app_commands = true;
    const auto authority = shell::build_runtime_authority({}, std::move(table));

    EXPECT_EQ(shell::check_command_access(authority, "plugin:x|y", local("main")), std::nullopt);
    EXPECT_EQ(shell::check_command_access(authority, "plugin:x|y", local("mini")),
              refusal("plugin:x|y"));
    EXPECT_EQ(shell::check_command_access(authority, "get_state", local("main")), std::nullopt);
    EXPECT_EQ(shell::check_command_access(authority, "get_state", local("mini")),
              refusal("get_state"));
}

TEST(AccessCheck, RemoteRecordsNeedAMatchingAddress) {
    shell::GrantTable table;
    shell::CommandGrant g = grant_for("main");
    // The record admits remote pages whose address matches this pattern.
    g.exec_context = {shell::ExecContext::Kind::remote,
                      shell::compile_label_pattern("https://*.example.com/*").value()};
    table.allowed["plugin:x|y"].push_back(g);
    const auto authority = shell::build_runtime_authority({}, std::move(table));

    EXPECT_EQ(shell::check_command_access(authority, "plugin:x|y",
                                          {"main", "main", false, "https://app.example.com/a"}),
              std::nullopt);
    EXPECT_NE(shell::check_command_access(authority, "plugin:x|y",
                                          {"main", "main", false, "https://evil.test/a"}),
              std::nullopt);
    // A remote record never admits a local page.
    EXPECT_NE(shell::check_command_access(authority, "plugin:x|y", local("main")), std::nullopt);
}

TEST(LabelPattern, MatchesWildcardsAndLiterals) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mains", false},
        {"main", "", false},
        {"", "", true},
        {"", "x", false},
        {"*", "", true},
        {"*", "anything", true},
        {"m*", "mini", true},
        {"m*", "eye", false},
        {"*i", "mini", true},
        {"m*n*", "main", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"???", "eye", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"**x", "yx", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    // '*' matches any run including none, '?' exactly one character, and a backslash makes the
    // next character literal; the last case sets many stars against a long string with no b and
    // must come out false.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        auto p = shell::compile_label_pattern(c.pattern);
        // ASSERT ends the whole test on a pattern that fails to compile, since matching it would
        // tell nothing.
        ASSERT_TRUE(p) << p.error_text();
        EXPECT_EQ(shell::pattern_matches(p.value(), c.subject), c.matches);
    }
}

TEST(LabelPattern, RejectsAnUnfinishedEscape) {
    // A trailing backslash has nothing to escape, so compilation fails with the text checked
    // below.
    auto p = shell::compile_label_pattern("main\\");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error_text(), "pattern `main\\` ends with an unfinished escape");
}

}  // namespace
}  // namespace verdalune::testkit
