// The close behaviour of "main", the window commands and the eye-care check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "src/windows.h"
#include "tests/support/core_fixture.h"

namespace verdalune::testkit {
namespace {

using ::testing::ElementsAre;

// Every setting, so that a comparison shows any one that differs.
std::string describe(const shell::WindowSettings& w) {
    std::ostringstream o;
    const auto opt = [](const std::optional<double>& v) {
        return v ? std::to_string(*v) : std::string("unset");
    };
    o << "label=" << w.label << " url=" << w.url << " title=" << w.title << " size=" << w.width
      << "x" << w.height << " pos=" << opt(w.x) << "," << opt(w.y) << " center=" << w.center
      << " resizable=" << w.resizable << " decorations=" << w.decorations
      << " transparent=" << w.transparent << " on_top=" << w.always_on_top
      << " on_bottom=" << w.always_on_bottom << " skip_taskbar=" << w.skip_taskbar
      << " shadow=" << w.shadow << " all_workspaces=" << w.visible_on_all_workspaces
      << " first_mouse=" << w.accept_first_mouse << " focus=" << w.focus << " visible=" << w.visible
      << " closable=" << w.closable << " minimizable=" << w.minimizable
      << " maximizable=" << w.maximizable << " maximized=" << w.maximized
      << " fullscreen=" << w.fullscreen;
    return o.str();
}

TEST(WindowSettings, MiniAndEyeDifferFromANewWindowExactlyAsIntended) {
    shell::WindowSettings mini;
    mini.label = "mini";
    mini.url = "mini.html";
    mini.title = "Verdalune";
    mini.width = 200;
    mini.height = 80;
    mini.x = 20;
    mini.y = 20;
    mini.resizable = false;
    mini.decorations = false;
    mini.transparent = true;
    mini.always_on_top = true;
    mini.skip_taskbar = true;
    mini.shadow = false;
    mini.visible_on_all_workspaces = true;
    mini.accept_first_mouse = true;
    EXPECT_EQ(describe(mini_window_settings()), describe(mini));

    shell::WindowSettings eye;
    eye.label = "eye";
    eye.url = "eye.html";
    eye.title = "Verdalune \xE2\x80\x94 Daily Eye Care";
    eye.width = 480;
    eye.height = 460;
    eye.resizable = false;
    eye.always_on_top = true;
    eye.center = true;
    EXPECT_EQ(describe(eye_window_settings()), describe(eye));
}

TEST(MainClose, OnlyACloseRequestOfMainIsTurnedIntoHiding) {
    using K = shell::WindowEventKind;
    struct Case {
        const char* label;
        K kind;
        bool prevented;
    };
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
        shell::Window target = window ? *window : shell::Window{c.label, 99};
        shell::WindowEvent event{c.kind, false};
        w.rec.clear();
        on_main_close(w.app, target, event);
        EXPECT_EQ(event.close_prevented, c.prevented);
        if (c.prevented) {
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
    EXPECT_THAT(rec.lines(), ElementsAre("hide main", "create_window mini", "resolve open_mini"));
    ASSERT_EQ(rec.created_windows().size(), 1u);
    EXPECT_EQ(describe(rec.created_windows()[0]), describe(mini_window_settings()));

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
    const Case cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false},          {3, false, true},
        {4, false, false}, {5, false, false}, {6, false, true},           {9, false, true},
        {6, true, false},  {3, true, false},  {4294967295u, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.daily_sessions) + (c.eye_open ? " eye open" : ""));
        World w;
        w.edit([&](WellnessState& s) { s.daily_sessions = c.daily_sessions; });
        if (c.eye_open) w.rec.add_window("eye", false);
        maybe_open_eye_window(w.app, *w.state);
        if (c.creates) {
            EXPECT_EQ(w.rec.lines(), std::vector<std::string>{"create_window eye"});
            ASSERT_EQ(w.rec.created_windows().size(), 1u);
            EXPECT_EQ(describe(w.rec.created_windows()[0]), describe(eye_window_settings()));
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
    maybe_open_eye_window(w.app, *w.state);
    EXPECT_FALSE(w.rec.has_window("eye"));
    maybe_open_eye_window(w.app, *w.state);
    EXPECT_EQ(w.rec.lines(), (std::vector<std::string>{"create_window eye", "create_window eye"}));
}

}  // namespace
}  // namespace verdalune::testkit
