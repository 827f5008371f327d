// The settings each window is created with, the close behaviour of "main",
// the window commands and the eye-care check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "src/context/config_values.h"
#include "src/windows.h"
#include "tests/support/core_fixture.h"

namespace shell {

// Writes "{a=1, b=2}" for the members named in `names` ("a, b").
template <class... Member>
void print_members(std::ostream* os, std::string_view names, const Member&... members) {
    // Example with names "a, b": the first member prints "{a=1", the prefix up to and including
    // the comma is dropped, the leading space is trimmed to leave "b", and the second member
    // prints ", b=2".
    const char* separator = "{";
    const auto one = [&](const auto& member) {
        const auto comma = names.find(',');
        *os << separator << names.substr(0, comma) << "=" << ::testing::PrintToString(member);
        // With no comma left, the whole remainder is consumed.
        names.remove_prefix(comma == names.npos ? names.size() : comma + 1);
        while (names.starts_with(' ')) names.remove_prefix(1);
        separator = ", ";
    };
    (one(members), ...);
    *os << "}";
}

// One name per member in the record's order: the binding stops compiling when
// the record gains or loses a member, so the printout cannot fall behind.
#define VL_PRINT_MEMBERS(os, record, ...) \
    const auto& [__VA_ARGS__] = (record); \
    print_members(os, #__VA_ARGS__, __VA_ARGS__)

// So that a failed comparison shows which setting differs.
static void PrintTo(const WindowSettings& w, std::ostream* os) {
    // The names bind by position, so they must follow the WindowSettings member order: a wrong
    // order still compiles but labels values wrongly, and only a wrong count fails to compile.
    VL_PRINT_MEMBERS(os, w, label, url, title, width, height, x, y, center, resizable, decorations,
                     transparent, always_on_top, always_on_bottom, skip_taskbar, shadow,
                     visible_on_all_workspaces, accept_first_mouse, focus, visible, closable,
                     minimizable, maximizable, maximized, fullscreen);
}

}  // namespace shell

namespace verdalune::testkit {
namespace {

using ::testing::ElementsAre;

// Each window as listed for it; every setting left out is a new window's
// default.
TEST(WindowSettings, EachWindowHasItsListedSettingsAndTheDefaultsOtherwise) {
    // created is what the code builds and listed is what the test expects; the comparison uses
    // WindowSettings equality, and PrintTo shows which member differs.
    struct Case {
        shell::WindowSettings created;
        shell::WindowSettings listed;
    };
    // Designated initializers must follow the declaration order, and every member they leave out
    // takes its default.
    const Case cases[] = {
        {main_window_config().settings,
         {.label = "main",
          .url = "index.html",
          .title = "Verdalune",
          .width = 420.0,
          .height = 600.0,
          .center = true,
          .resizable = false,
          .always_on_top = true,
          .accept_first_mouse = true}},
        {mini_window_settings(),
         {.label = "mini",
          .url = "mini.html",
          .title = "Verdalune",
          .width = 200,
          .height = 80,
          .x = 20,
          .y = 20,
          .resizable = false,
          .decorations = false,
          .transparent = true,
          .always_on_top = true,
          .always_on_bottom = false,
          .skip_taskbar = true,
          .shadow = false,
          .visible_on_all_workspaces = true,
          .accept_first_mouse = true}},
        {eye_window_settings(),
         {.label = "eye",
          .url = "eye.html",
          .title = "Verdalune — Daily Eye Care",
          .width = 480,
          .height = 460,
          .center = true,
          .resizable = false,
          .always_on_top = true,
          .always_on_bottom = false}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.created, c.listed);
}

TEST(MainClose, OnlyACloseRequestOfMainIsTurnedIntoHiding) {
    using K = shell::WindowEventKind;
    struct Case {
        const char* label;
        K kind;
        bool prevented;
    };
    // Only the exact label "main" with close_requested counts; "Main", "main " and other event
    // kinds leave the event untouched.
    const Case cases[] = {
        {"main", K::close_requested, true},   {"mini", K::close_requested, false},
        {"eye", K::close_requested, false},   {"Main", K::close_requested, false},
        {"main ", K::close_requested, false}, {"main", K::destroyed, false},
        {"main", K::focused, false},          {"main", K::other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(static_cast<int>(c.kind)));
        World w;
        w.rec.add_window("mini");
        w.rec.add_window("eye");
        auto window = w.rec.get_window(c.label);
        // A label with no window gets a constructed window with id 99, so the handler sees that
        // label alone.
        shell::Window target = window ? *window : shell::Window{c.label, 99};
        // The event starts with the close not prevented, so the handler itself must set it.
        shell::WindowEvent event{c.kind, false};
        w.rec.clear();
        on_main_close(w.app, target, event);
        EXPECT_EQ(event.close_prevented, c.prevented);
        if (c.prevented) {
            // The close is prevented before main is hidden.
            EXPECT_THAT(w.rec.lines(), ElementsAre("prevent_close", "hide main"));
            EXPECT_EQ(w.rec.visible("main"), false);
        } else {
            EXPECT_TRUE(w.rec.ops().empty());
        }
    }
}

class WindowCommandTest : public CoreTest {};

TEST_F(WindowCommandTest, OpenMiniCreatesItOnceThenShowsTheSameWindow) {
    Answer a = call(app, "open_mini");
    EXPECT_EQ(a.body, "null");
    // First call: main is hidden before mini is created, and the command resolves with null.
    EXPECT_THAT(rec.lines(), ElementsAre("hide main", "create_window mini", "resolve open_mini"));
    ASSERT_EQ(rec.created_windows().size(), 1u);
    EXPECT_EQ(rec.created_windows()[0], mini_window_settings());

    // Hiding mini keeps the window, so the second call must show and focus it rather than create a
    // second one.
    rec.set_visible("mini", false);
    rec.clear();
    a = call(app, "open_mini");
    EXPECT_EQ(a.body, "null");
    EXPECT_THAT(rec.lines(),
                ElementsAre("hide main", "show mini", "focus mini", "resolve open_mini"));
    EXPECT_EQ(rec.created_windows().size(), 1u);
    EXPECT_EQ(rec.visible("mini"), true);
}

TEST_F(WindowCommandTest, FailedMiniCreationAnswersTheShellsTextAndLeavesMainHidden) {
    // The shell's failure text becomes the reply body; main, hidden before the create, stays
    // hidden and no mini is left.
    rec.fail("create_window", "mini", "the web view could not be created");
    const Answer a = call(app, "open_mini");
    EXPECT_EQ(a.replies, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, "the web view could not be created");
    EXPECT_EQ(rec.visible("main"), false);
    EXPECT_FALSE(rec.has_window("mini"));
}

TEST_F(WindowCommandTest, OpenMiniWithoutMainStillCreatesTheMiniWindow) {
    RecordingShell bare;
    // The state is managed on the bare shell so the command can reach it; with no main window
    // there is no hide line.
    bare.manage(state);
    const Answer a = call(bare.handle(), "open_mini");
    EXPECT_EQ(a.body, "null");
    EXPECT_THAT(bare.lines(), ElementsAre("create_window mini", "resolve open_mini"));
}

TEST_F(WindowCommandTest, CloseMiniAndOpenMainWithAndWithoutTheMiniWindow) {
    struct Case {
        const char* command;
        bool mini_exists;
        std::vector<std::string> lines;
    };
    // close_mini without a mini only resolves; open_main hides mini only when it exists.
    const Case cases[] = {
        {"close_mini", true, {"close mini", "resolve close_mini"}},
        {"close_mini", false, {"resolve close_mini"}},
        {"open_main", true, {"hide mini", "show main", "focus main", "resolve open_main"}},
        {"open_main", false, {"show main", "focus main", "resolve open_main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.mini_exists ? " with mini" : " without mini"));
        World w;
        w.rec.set_visible("main", false);
        if (c.mini_exists) w.rec.add_window("mini");
        const Answer a = call(w.app, c.command);
        EXPECT_EQ(a.body, "null");
        EXPECT_EQ(w.rec.lines(), c.lines);
    }
}

TEST(EyeCare, OpensAtEveryThirdSessionOfTheDayOneAtATime) {
    struct Case {
        std::uint32_t daily_sessions;
        bool eye_open;
        bool creates;
    };
    // Creation needs daily_sessions to be a nonzero multiple of 3 and no eye window: 3, 6, 9 and
    // the u32 maximum 4294967295 (3 × 1431655765) qualify, while 0, 1, 2, 4 and 5 do not.
    const Case cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false},          {3, false, true},
        {4, false, false}, {5, false, false}, {6, false, true},           {9, false, true},
        {6, true, false},  {3, true, false},  {4294967295u, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.daily_sessions) + (c.eye_open ? " eye open" : ""));
        World w;
        w.edit([&](WellnessState& s) { s.daily_sessions = c.daily_sessions; });
        // An existing, hidden eye window blocks creation.
        if (c.eye_open) w.rec.add_window("eye", false);
        maybe_open_eye_window(w.app, *w.state);
        if (c.creates) {
            EXPECT_EQ(w.rec.lines(), std::vector<std::string>{"create_window eye"});
            ASSERT_EQ(w.rec.created_windows().size(), 1u);
            EXPECT_EQ(w.rec.created_windows()[0], eye_window_settings());
        } else {
            // An open eye window is neither shown nor raised.
            EXPECT_TRUE(w.rec.lines().empty());
            if (c.eye_open) {
                EXPECT_EQ(w.rec.visible("eye"), false);
            }
        }
    }
}

TEST(EyeCare, ACreationFailureIsIgnoredAndTriedAgainAtTheNextQualifyingBreak) {
    World w;
    w.edit([](WellnessState& s) { s.daily_sessions = 3; });
    w.rec.fail("create_window", "eye", "no display");
    // The failed create leaves no eye window and nothing that blocks a retry, so the same session
    // count creates again on the next call.
    maybe_open_eye_window(w.app, *w.state);
    EXPECT_FALSE(w.rec.has_window("eye"));
    maybe_open_eye_window(w.app, *w.state);
    EXPECT_EQ(w.rec.lines(), (std::vector<std::string>{"create_window eye", "create_window eye"}));
}

}  // namespace
}  // namespace verdalune::testkit
