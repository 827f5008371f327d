// The tray icon built by the setup hook, its menu and its clicks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/phases.h"
#include "src/tray.h"
#include "tests/support/core_fixture.h"

namespace verdalune::testkit {
namespace {

using ::testing::ElementsAre;

// Runs the tray setup against the recording shell from CoreTest and keeps what the ticker callback
// received.
class TrayTest : public CoreTest {
protected:
    // Runs the setup hook with the ticker's start recorded instead of run.
    shell::Status setup() {
        // The callback stores how many shell operations were recorded when it ran, so a value of 0
        // proves the ticker starts before any menu or icon is built.
        return setup_tray_with(app, [this](shell::ShellHandle h) {
            ticker_started_after = rec.ops().size();
            ticker_handle = h;
        });
    }
    // Copies the recorded icons into the icons member so the returned reference stays valid until
    // the next call; a count other than one fails the test, and at(0) throws on zero.
    const shell::TrayIconSettings& menu_icon() {
        icons = rec.created_tray_icons();
        EXPECT_EQ(icons.size(), 1u);
        return icons.at(0);
    }

    std::optional<std::size_t> ticker_started_after;
    shell::ShellHandle ticker_handle;
    std::vector<shell::TrayIconSettings> icons;
};

TEST_F(TrayTest, SetupStartsTheTickerThenBuildsTheMenuIcon) {
    ASSERT_TRUE(setup().ok());
    EXPECT_EQ(ticker_started_after, 0u);
    // Compares the underlying pointers: the ticker must get the same app handle that the setup was
    // given.
    EXPECT_EQ(ticker_handle.operator->(), app.operator->());
    // Order matters: the items and the separator come first, then the menu that holds them, then
    // the icon that uses the menu.
    EXPECT_THAT(rec.lines(),
                ElementsAre("create_menu_item show", "create_menu_item toggle", "create_separator",
                            "create_menu_item quit", "create_menu", "create_tray_icon main"));

    const shell::TrayIconSettings& t = menu_icon();
    EXPECT_EQ(t.id, "main");
    EXPECT_EQ(t.tooltip, "Verdalune");
    EXPECT_EQ(t.title, std::nullopt);
    EXPECT_TRUE(t.menu_on_left_click);
    EXPECT_FALSE(t.icon_as_template);
    // The icon must share the shell's default image buffer, which is checked by data pointer, not
    // by content.
    EXPECT_EQ(t.icon.rgba.data(), RecordingShell::icon().rgba.data());
    EXPECT_EQ(t.icon.width, RecordingShell::icon().width);
    EXPECT_TRUE(t.on_menu);
    EXPECT_TRUE(t.on_icon_event);
    ASSERT_TRUE(t.menu.has_value());
    struct Expected {
        shell::MenuEntry::Kind kind;
        const char* id;
        const char* text;
    };
    const Expected expected[] = {
        {shell::MenuEntry::Kind::item, "show", "Show Verdalune"},
        {shell::MenuEntry::Kind::item, "toggle", "Pause / Resume"},
        {shell::MenuEntry::Kind::separator, "", ""},
        {shell::MenuEntry::Kind::item, "quit", "Quit"},
    };
    // Exactly four entries; each must be enabled and have an empty accelerator.
    ASSERT_EQ(t.menu->entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const shell::MenuEntry& e = t.menu->entries[i];
        EXPECT_EQ(e.kind, expected[i].kind) << i;
        EXPECT_EQ(e.id, expected[i].id) << i;
        EXPECT_EQ(e.text, expected[i].text) << i;
        EXPECT_TRUE(e.enabled) << i;
        EXPECT_EQ(e.accelerator, "") << i;
    }
}

// Each case fails one shell step, and ops_before_failure is that step's position in the build
// order, so exactly that many earlier lines plus the failed one must be recorded.
TEST(TraySetup, TheFirstFailureIsReturnedAndNothingAfterItIsBuilt) {
    struct Case {
        const char* kind;
        const char* target;
        std::size_t ops_before_failure;
    };
    const Case cases[] = {
        {"create_menu_item", "show", 0}, {"create_menu_item", "toggle", 1},
        {"create_separator", "", 2},     {"create_menu_item", "quit", 3},
        {"create_menu", "", 4},          {"create_tray_icon", "main", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.target);
        World w;
        w.rec.fail(c.kind, c.target, "no tray host");
        bool ticker_started = false;
        const shell::Status st =
            setup_tray_with(w.app, [&](shell::ShellHandle) { ticker_started = true; });
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error_text(), "no tray host");
        // The ticker has started even on failure, because it runs before the first menu call.
        EXPECT_TRUE(ticker_started);
        const auto lines = w.rec.lines();
        ASSERT_EQ(lines.size(), c.ops_before_failure + 1);
        EXPECT_EQ(w.rec.ops().back().ok, false);
        // No icon exists after any failure, including a failure of create_tray_icon itself.
        EXPECT_TRUE(w.rec.created_tray_icons().empty());
    }
}

TEST_F(TrayTest, ShowRaisesMainAndLeavesMiniAlone) {
    ASSERT_TRUE(setup().ok());
    // mini is added visible and must stay visible: the show item touches only main.
    rec.add_window("mini");
    rec.set_visible("main", false);
    // Clearing after setup leaves only the handler's own operations to compare.
    rec.clear();
    menu_icon().on_menu(app, shell::MenuEvent{"show"});
    EXPECT_THAT(rec.lines(), ElementsAre("show main", "focus main"));
    EXPECT_EQ(rec.visible("main"), true);
    EXPECT_EQ(rec.visible("mini"), true);
}

TEST_F(TrayTest, QuitEndsTheProcessWithCodeZero) {
    ASSERT_TRUE(setup().ok());
    rec.clear();
    menu_icon().on_menu(app, shell::MenuEvent{"quit"});
    ASSERT_THAT(rec.lines(), ElementsAre("exit"));
    // exit is recorded with its code as the payload.
    EXPECT_EQ(rec.ops().back().payload, "0");
}

// Ids are matched exactly: a different case, a trailing space, the empty id and the entry kind
// name "separator" all fall through with no shell call and no change to the record.
TEST_F(TrayTest, UnknownItemsDoNothing) {
    ASSERT_TRUE(setup().ok());
    const WellnessState before = record();
    rec.clear();
    for (const char* id : {"", "Quit", "quit ", "Toggle", "separator"})
        menu_icon().on_menu(app, shell::MenuEvent{id});
    EXPECT_TRUE(rec.ops().empty());
    EXPECT_EQ(record(), before);
}

TEST(TrayToggle, FlipsRunningOnlyInWorkAndTouchesNothingElse) {
    struct Case {
        const char* name;
        Phase phase;
        bool running;
        bool running_after;
    };
    const Case cases[] = {
        {"work running", Phase::work, true, false},
        {"work stopped", Phase::work, false, true},
        {"break", Phase::short_break, false, false},
        {"long break", Phase::long_break, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // paused_at and secs_remaining are set and the clock is moved on, so any recomputation
        // from the clock would alter them; expected is taken after the move and differs only in
        // running.
        w.edit([&](WellnessState& s) {
            s.phase = c.phase;
            s.running = c.running;
            s.paused_at = World::kT0 - 50;
            s.secs_remaining = 77;
        });
        w.clock.advance(1000);
        WellnessState expected = w.record();
        expected.running = c.running_after;
        // Called directly, without setup: the toggle needs no tray icon.
        on_tray_menu(w.app, shell::MenuEvent{"toggle"});
        EXPECT_EQ(w.record(), expected);
        EXPECT_TRUE(w.rec.ops().empty());  // no event, no window
    }
}

TEST_F(TrayTest, OnlyAReleasedLeftClickShowsMain) {
    using E = shell::TrayIconEvent;
    struct Case {
        E::Kind kind;
        E::Button button;
        E::ButtonState state;
        bool shows;
    };
    const Case cases[] = {
        {E::Kind::click, E::Button::left, E::ButtonState::released, true},
        {E::Kind::click, E::Button::left, E::ButtonState::pressed, false},
        {E::Kind::click, E::Button::right, E::ButtonState::released, false},
        {E::Kind::click, E::Button::middle, E::ButtonState::released, false},
        {E::Kind::double_click, E::Button::left, E::ButtonState::released, false},
        {E::Kind::enter, E::Button::left, E::ButtonState::released, false},
        {E::Kind::move, E::Button::left, E::ButtonState::released, false},
        {E::Kind::leave, E::Button::left, E::ButtonState::released, false},
    };
    ASSERT_TRUE(setup().ok());
    // The handler is copied once and reused for every case.
    const auto handler = menu_icon().on_icon_event;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << static_cast<int>(c.kind) << " button "
                     << static_cast<int>(c.button) << " state " << static_cast<int>(c.state));
        // main is hidden before each case, so a show leaves lines and a non-show leaves no
        // operation at all.
        rec.set_visible("main", false);
        rec.clear();
        // Either icon "main" reaches the same handler.
        handler(shell::TrayIcon{"main", 0}, E{c.kind, c.button, c.state});
        if (c.shows) {
            EXPECT_THAT(rec.lines(), ElementsAre("show main", "focus main"));
        } else {
            EXPECT_TRUE(rec.ops().empty());
        }
    }
}

// The shell has no windows: both the click and the show item find no main and record nothing.
TEST(TrayClick, WithoutAMainWindowNothingHappens) {
    RecordingShell r;
    on_tray_click(r.handle(), shell::TrayIcon{"main", 0}, shell::TrayIconEvent{});
    on_tray_menu(r.handle(), shell::MenuEvent{"show"});
    EXPECT_TRUE(r.lines().empty());
}

}  // namespace
}  // namespace verdalune::testkit
