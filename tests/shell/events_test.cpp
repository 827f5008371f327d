// Events from native code to pages: any-target subscriptions in every window,
// payloads that must arrive byte for byte, unsubscribing, and the shell's own
// window-focus and resume events.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "shell/gtk/resume.h"
#include "shell/text.h"

namespace verdalune::testkit {
namespace {

// Subscribes the page to an event; what arrives is kept in window.__got[event].
bool listen(WebKitWebView* view, const std::string& event) {
    // The bridge turns the callback into a handler id, and the id that listen resolves with is
    // kept per event, for unlisten and for the id check on delivered events. Each call empties the
    // event's list, so listening to a name again counts from zero.
    auto out = run_js(view, R"(
        window.__got = window.__got || {};
        window.__got[a.event] = [];
        const handler = window.__VL_BRIDGE__.callback((e) => window.__got[a.event].push(e));
        const id = await window.__VL_BRIDGE__.invoke('plugin:event|listen',
            { event: a.event, target: { kind: 'Any' }, handler });
        window.__ids = window.__ids || {};
        window.__ids[a.event] = id;
        return typeof id;)",
                      "{\"event\":\"" + event + "\"}");
    // run_js returns the result as JSON text, so the string number comes back with its quotes. A
    // rejected listen makes the page function throw, run_js then gives nullopt, and this is false.
    return out == "\"number\"";
}

int received(WebKitWebView* view, const std::string& event) {
    // An event missing from window.__got reads as 0, but window.__got exists only after a listen;
    // without it the page throws and this returns -1.
    auto out =
        run_js(view, "return (window.__got[a.e] || []).length;", "{\"e\":\"" + event + "\"}");
    return out ? std::stoi(*out) : -1;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        TestAppOptions options;
        // With this on, the shell makes the resume subscription that the resume test waits for.
        options.watch_resume = true;
        t = make_app(options);
        ASSERT_TRUE(t->app);
        // open returns only once the page has loaded and the bridge is present, so each test can
        // listen at once.
        t->open("main");
        t->open("mini", "mini.html");
    }
    std::unique_ptr<TestApp> t;
};

TEST_F(Events, EveryAnyTargetSubscriptionGetsEveryEventWithItsPayloadIntact) {
    for (const char* label : {"main", "mini"}) ASSERT_TRUE(listen(t->view(label), "state-update"));
    // Payload i is checked at index i in each page, so the sends below must go in this order.
    const std::string payloads[] = {
        R"({"phase":"work","secs_remaining":1199})",
        R"({"s":"quote \" backslash \\ close </script><script>alert(1)</script>"})",
        R"({"s":"été ☕ 😀 \u2028 line\nbreak","n":[1,2.5,-3e-7,null,true]})",
        R"("work")",
    };
    // To all from another thread (queued for the main loop), then addressed
    // to one window, to the other and to none: each page gets each.
    std::thread other([&] { EXPECT_TRUE(t->shell().emit_all("state-update", payloads[0]).ok()); });
    // Joined so that the emit has been queued. Both pages must then show it before the next sends,
    // which makes it index 0 in each.
    other.join();
    for (const char* label : {"main", "mini"}) {
        ASSERT_TRUE(pump_until([&] { return received(t->view(label), "state-update") == 1; }));
    }
    EXPECT_TRUE(t->shell().emit_to_window("main", "state-update", payloads[1]).ok());
    EXPECT_TRUE(t->shell().emit_to_window("mini", "state-update", payloads[2]).ok());
    // A label with no window is no error, and the Any-target listeners in both pages still get the
    // event.
    EXPECT_TRUE(t->shell().emit_to_window("nowhere", "state-update", payloads[3]).ok());
    for (const char* label : {"main", "mini"}) {
        WebKitWebView* view = t->view(label);
        ASSERT_TRUE(pump_until([&] { return received(view, "state-update") == 4; })) << label;
        for (int i = 0; i < 4; ++i) {
            // Both sides are built and serialised in the same page, and the expected value is the
            // payload parsed with JSON.parse. Key order and number text such as -3e-7 therefore
            // come out alike, while a changed byte inside a string does not. The id must be the
            // one listen kept.
            auto event =
                run_js(view,
                       "const e = window.__got['state-update'][a.i];"
                       "return [e.event, e.id === window.__ids['state-update'], e.payload];",
                       "{\"i\":" + std::to_string(i) + "}");
            auto expected = run_js(view, "return ['state-update', true, JSON.parse(a.p)];",
                                   "{\"p\":" + shell::json_quote(payloads[i]) + "}");
            EXPECT_EQ(event, expected) << label << " event " << i;
        }
    }
}

TEST_F(Events, UnlistenStopsDeliveryAndBadNamesAreRefused) {
    WebKitWebView* view = t->view("main");
    ASSERT_TRUE(listen(view, "phase-changed"));
    ASSERT_TRUE(listen(view, "show-break"));
    EXPECT_EQ(run_js(view, R"(
        return await window.__VL_BRIDGE__.invoke('plugin:event|unlisten',
            { event: 'phase-changed', eventId: window.__ids['phase-changed'] });)"),
              "null");
    // show-break is sent after phase-changed, so once it has arrived, a phase-changed event that
    // was still delivered would have come before it.
    EXPECT_TRUE(t->shell().emit_all("phase-changed", R"("work")").ok());
    EXPECT_TRUE(t->shell().emit_all("show-break", R"({"phase":"short"})").ok());
    ASSERT_TRUE(pump_until([&] { return received(view, "show-break") == 1; }));
    EXPECT_EQ(received(view, "phase-changed"), 0);

    // The empty name, a space, a quote and a semicolon are each refused by both emit calls.
    for (const char* name : {"", "bad name", "quote\"d", "semi;colon"}) {
        EXPECT_FALSE(t->shell().emit_all(name, "null").ok()) << name;
        EXPECT_FALSE(t->shell().emit_to_window("main", name, "null").ok()) << name;
    }
    // The page's own listen refuses such a name too. Only the first 45 characters, the fixed start
    // of the rejection text, are compared.
    EXPECT_EQ(invoke(view, "plugin:event|listen",
                     R"({"event":"a b","target":{"kind":"Any"},"handler":1})")
                  .substr(0, 45),
              R"({"err":"Command plugin:event|listen: invalid )");
}

TEST_F(Events, FocusingAWindowTellsEveryPage) {
    for (const char* label : {"main", "mini"})
        ASSERT_TRUE(listen(t->view(label), "vl://window-focus"));
    auto* mini = t->record("mini");
    // mini is raised first, so that focusing main afterwards is a change of focus.
    gtk_window_present(GTK_WINDOW(mini->window));
    t->shell().window_set_focus(t->shell().get_window("main").value());
    for (const char* label : {"main", "mini"}) {
        EXPECT_TRUE(pump_until([&] { return received(t->view(label), "vl://window-focus") >= 1; }))
            << label;
    }
}

TEST_F(Events, ResumeFromSleepReachesThePagesOnce) {
    for (const char* label : {"main", "mini"}) ASSERT_TRUE(listen(t->view(label), "vl://resume"));
    // logind, played on the bus the shell takes for the system bus.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    // With the name owned on this connection, the signals below are sent by the owner of the
    // logind name.
    const unsigned owner =
        g_bus_own_name_on_connection(bus, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                     nullptr, nullptr, nullptr, nullptr);
    auto emit = [&](bool sleeping) {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping), nullptr);
    };
    // The shell subscribes once its bus is there. Both share the one
    // system-bus connection, so its match rule is in place before these
    // signals, which the bus then delivers in order.
    ASSERT_TRUE(pump_until([&] { return t->app->resume && t->app->resume->subscription != 0; }));
    // A sleep followed by a wake must give each page exactly one resume event, and its payload is
    // null.
    emit(true);
    emit(false);
    for (const char* label : {"main", "mini"}) {
        ASSERT_TRUE(pump_until([&] { return received(t->view(label), "vl://resume") >= 1; }))
            << label;
        EXPECT_EQ(received(t->view(label), "vl://resume"), 1) << label;
    }
    auto first = run_js(t->view("main"), "return window.__got['vl://resume'][0].payload;");
    EXPECT_EQ(first, "null");
    g_bus_unown_name(owner);
    g_object_unref(bus);
}

}  // namespace
}  // namespace verdalune::testkit
