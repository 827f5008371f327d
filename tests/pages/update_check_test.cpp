// The update check three seconds after the main page's first drawing.
#include <gtest/gtest.h>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// This is the reply to a check that finds an update. Cases splice it in for the word UPDATE, and
// rid 7 comes back in the download's arguments.
const char* kUpdate =
    "{ok: {rid: 7, currentVersion: '0.1.0', version: '0.2.0', date: '2025-03-01', body: 'Calmer "
    "colours.', "
    "rawJson: {}}}";

struct Case {
    const char* name;
    // Replies are given as JavaScript object text keyed by command; sends and console are compared
    // as JSON text.
    const char* replies;  // besides the defaults
    const char* sends;    // the update flow's commands, in order
    const char* console;  // the page's console lines
};

// Keeps the plugin commands minus the plugin:event ones, leaving only the update flow's steps as a
// JSON array.
std::string flow_commands(PageHost& page) {
    return page.eval(
        "window.__VL_TEST__.commands().filter((c) => c.startsWith('plugin:') && "
        "!c.startsWith('plugin:event'))");
}

// Nothing is sent at 2999 ms and the flow runs at 3000. A failure in any step writes one console
// error prefixed "Update check failed:", leaves no unhandled rejection, and stops the flow there.
TEST(UpdateCheck, RunsOnceThreeSecondsAfterTheFirstDrawing) {
    const Case cases[] = {
        {"refused as compiled", "{}", "[\"plugin:updater|check\"]",
         "[{\"level\":\"error\",\"text\":\"Update check failed: Command plugin:updater|check not "
         "allowed by ACL\"}]"},
        {"no newer release", "{'plugin:updater|check': {ok: null}}", "[\"plugin:updater|check\"]",
         "[]"},
        {"user says no", "{'plugin:updater|check': UPDATE, 'plugin:dialog|message': {ok: 'No'}}",
         "[\"plugin:updater|check\",\"plugin:dialog|message\"]", "[]"},
        {"user agrees",
         "{'plugin:updater|check': UPDATE, 'plugin:dialog|message': {ok: 'Yes'}, "
         "'plugin:updater|download_and_install': {ok: null}, 'plugin:process|restart': {ok: null}}",
         "[\"plugin:updater|check\",\"plugin:dialog|message\",\"plugin:updater|download_and_"
         "install\","
         "\"plugin:process|restart\"]",
         "[]"},
        {"download fails",
         "{'plugin:updater|check': UPDATE, 'plugin:dialog|message': {ok: 'Yes'}, "
         "'plugin:updater|download_and_install': {err: 'bad signature'}}",
         "[\"plugin:updater|check\",\"plugin:dialog|message\",\"plugin:updater|download_and_"
         "install\"]",
         "[{\"level\":\"error\",\"text\":\"Update check failed: bad signature\"}]"},
        {"dialog fails",
         "{'plugin:updater|check': UPDATE, 'plugin:dialog|message': {err: 'no display'}}",
         "[\"plugin:updater|check\",\"plugin:dialog|message\"]",
         "[{\"level\":\"error\",\"text\":\"Update check failed: no display\"}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string replies = c.replies;
        // Each pass searches from the start again, which ends only because kUpdate itself holds no
        // "UPDATE". The 6 is that word's length.
        for (auto at = replies.find("UPDATE"); at != std::string::npos; at = replies.find("UPDATE"))
            replies.replace(at, 6, kUpdate);
        PageHost page(with_config("index.html", "{replies: " + replies + "}"));
        wait_started(page);
        // One millisecond short of the check's time.
        page.advance(2999);
        EXPECT_EQ(flow_commands(page), "[]");
        page.advance(1);
        EXPECT_EQ(flow_commands(page), c.sends);
        EXPECT_EQ(page.eval("window.__VL_TEST__.consoleLines"), c.console);
        // No retry and no second check.
        page.advance(60000);
        EXPECT_EQ(flow_commands(page), c.sends);
        EXPECT_EQ(page.eval("window.__VL_TEST__.rejections"), "[]");
    }
}

TEST(UpdateCheck, AsksWithTheReleaseAndInstallsTheOfferedUpdate) {
    PageHost page(
        with_config("index.html", std::string("{replies: {'plugin:updater|check': ") + kUpdate +
                                      ", 'plugin:dialog|message': {ok: 'Yes'}, "
                                      "'plugin:updater|download_and_install': {ok: null}, "
                                      "'plugin:process|restart': {ok: null}}}"));
    wait_started(page);
    page.advance(3000);
    // Gives the arguments of the first call to a command, as JSON text.
    const std::string args =
        "(cmd) => JSON.stringify(window.__VL_TEST__.calls.find((c) => c.cmd === cmd).args)";
    EXPECT_EQ(page.text("(" + args + ")('plugin:updater|check')"), "{}");
    // The dialog message joins the version line, the release notes and the question with blank
    // lines, and asks with Yes/No buttons.
    EXPECT_EQ(page.text("(" + args + ")('plugin:dialog|message')"),
              "{\"message\":\"Version 0.2.0 is available.\\n\\nCalmer colours.\\n\\nInstall now?\","
              "\"title\":\"Update Available\",\"kind\":\"info\",\"buttons\":\"YesNo\"}");
    // A progress channel travels as its wire form, with the update's id.
    EXPECT_TRUE(page.truth("/^\\{\"onEvent\":\"__CHANNEL__:\\d+\",\"rid\":7\\}$/.test((" + args +
                           ")('plugin:updater|download_and_install'))"))
        << page.text("(" + args + ")('plugin:updater|download_and_install')");
    EXPECT_EQ(page.text("(" + args + ")('plugin:process|restart')"), "{}");
}

// With no notes, the message has only the version line and the question, one blank line apart.
TEST(UpdateCheck, ReleaseWithoutNotesAsksWithoutAnEmptyMiddle) {
    PageHost page(with_config(
        "index.html",
        "{replies: {'plugin:updater|check': {ok: {rid: 1, currentVersion: '0.1.0', "
        "version: '0.3.0', date: null, rawJson: {}}}, 'plugin:dialog|message': {ok: 'No'}}}"));
    wait_started(page);
    page.advance(3000);
    EXPECT_EQ(
        page.text(
            "window.__VL_TEST__.calls.find((c) => c.cmd === 'plugin:dialog|message').args.message"),
        "Version 0.3.0 is available.\n\nInstall now?");
}

TEST(UpdateCheck, NoCheckWhenTheFirstStateFails) {
    PageHost page(with_config("index.html", "{replies: {get_state: {err: 'no state'}}}"));
    // The failed first state leaves one unhandled rejection. Ten more seconds then bring no check
    // and no console line, so the check waits on a first state that arrived.
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.rejections.length === 1"));
    page.advance(10000);
    EXPECT_EQ(flow_commands(page), "[]");
    EXPECT_EQ(page.eval("window.__VL_TEST__.consoleLines"), "[]");
}

}  // namespace
}  // namespace verdalune::testkit
