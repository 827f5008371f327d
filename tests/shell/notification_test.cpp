// Notifications against a fake org.freedesktop.Notifications on the private
// session bus, and with no service at all.
#include "shell/gtk/notification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/shell/support/fake_bus.h"

namespace verdalune::testkit {
namespace {

using shell::gtk::Notification;
using shell::gtk::Notifier;

constexpr const char* kService = "org.freedesktop.Notifications";

// What one notify callback delivered. The count lets each test check that the callback ran exactly
// once; the id is set only on success and the error text only on failure.
struct Answer {
    int count = 0;
    std::optional<std::uint32_t> id;
    std::string error;
};

// The callback holds the Answer by reference, so the Answer must outlive every callback the
// notifier may still make. That is why the in-flight test declares it outside the notifier's
// scope.
Notifier::NotifyDone record(Answer& answer) {
    return [&answer](shell::Result<std::uint32_t> r) {
        ++answer.count;
        if (r.ok()) {
            answer.id = r.value();
        } else {
            answer.error = r.error_text();
        }
    };
}

// Pumps until the first answer arrives. If the wait runs out, the failure is recorded and an
// Answer with count 0 is returned.
Answer notify(Notifier& notifier, const Notification& n) {
    Answer answer;
    notifier.notify(n, record(answer));
    EXPECT_TRUE(wait_until([&] { return answer.count > 0; }));
    return answer;
}

std::string permission(Notifier& notifier) {
    std::optional<std::string> answer;
    notifier.request_permission([&](std::string s) { answer = std::move(s); });
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
    return answer.value_or("<none>");
}

// A test bus may hold a service file that would start a real daemon.
bool service_activatable() {
    // Asks the bus daemon for the names it can start on demand, with a 3000 ms timeout. A failed
    // call gives a null reply, which counts as not activatable.
    Variant names(g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 3000,
        nullptr, nullptr));
    if (!names) return false;
    const char** list = nullptr;
    // With ^a&s the strings are borrowed from the variant, so only the array is freed. `names`
    // must stay alive until the loop has finished.
    g_variant_get(names.get(), "(^a&s)", &list);
    bool found = false;
    for (const char** n = list; n != nullptr && *n != nullptr; ++n) {
        found = found || std::string(*n) == kService;
    }
    g_free(list);
    return found;
}

// FakeNotifications(41) answers ids from 41 upward, one per call, so case i expects 41 + i (the
// fourth case gets 44). The cases cover plain text, text that looks like markup or holds quotes,
// backslashes and a newline (which must arrive verbatim), empty strings, and bytes that are not
// valid UTF-8, which must arrive with U+FFFD in their place.
TEST(NotificationTest, NotifyReachesTheServiceAndAnswersItsId) {
    FakeNotifications service(41);
    Notifier notifier(session_bus(), "Verdalune");
    struct Case {
        Notification sent;
        std::string summary;  // as the service receives them
        std::string body;
    };
    const std::vector<Case> cases = {
        {{"Break time", "Look 20 feet away for 20 seconds."},
         "Break time",
         "Look 20 feet away for 20 seconds."},
        {{"Ünïcødé — \"quoted\"", "<b>not markup</b> & back\\slash\nsecond line"},
         "Ünïcødé — \"quoted\"",
         "<b>not markup</b> & back\\slash\nsecond line"},
        {{"", ""}, "", ""},
        {{"bad \xff byte", "cut \xe2\x80"}, "bad \uFFFD byte", "cut \uFFFD\uFFFD"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Answer answer = notify(notifier, cases[i].sent);
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(answer.error, "");
        EXPECT_EQ(answer.id, 41u + i);
        ASSERT_EQ(service.sent.size(), i + 1);
        EXPECT_EQ(service.sent[i].app_name, "Verdalune");
        EXPECT_EQ(service.sent[i].summary, cases[i].summary);
        EXPECT_EQ(service.sent[i].body, cases[i].body);
    }
    // Permission is granted while a service owns the name.
    EXPECT_EQ(permission(notifier), "granted");
}

TEST(NotificationTest, WithoutAServiceEveryCallAnswersAnErrorAndNothingSticks) {
    if (service_activatable()) GTEST_SKIP() << "this bus can start a notification service";
    Notifier notifier(session_bus(), "Verdalune");
    const Answer refused = notify(notifier, {"Break time", "now"});
    EXPECT_EQ(refused.count, 1);
    EXPECT_FALSE(refused.id.has_value());
    EXPECT_EQ(refused.error, "no notification service on the session bus");
    EXPECT_EQ(permission(notifier), "denied");

    // A service that starts later is used; the failed call is not replayed.
    FakeNotifications service(7);
    // The second call finds the new service and gets its first id, 7. A sent size of 1 shows that
    // the refused call was not sent again.
    const Answer shown = notify(notifier, {"Later", "works"});
    EXPECT_EQ(shown.id, 7u);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].summary, "Later");
    EXPECT_EQ(permission(notifier), "granted");
}

TEST(NotificationTest, WithoutABusTheAnswerComesAtOnce) {
    // With no bus, both callbacks run inside the calls themselves, so the answers are checked
    // without pumping.
    Notifier notifier(nullptr, "Verdalune");
    Answer answer;
    notifier.notify({"t", "b"}, record(answer));
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.error, "no notification service on the session bus");
    std::optional<std::string> granted;
    notifier.request_permission([&](std::string s) { granted = std::move(s); });
    EXPECT_EQ(granted, "denied");
}

TEST(NotificationTest, ACallInFlightWhenTheNotifierGoesIsAnsweredOnceWithAnError) {
    FakeNotifications service;
    Answer answer;
    {
        // The notifier is destroyed while its call to the service is still pending.
        Notifier notifier(session_bus(), "Verdalune");
        notifier.notify({"t", "b"}, record(answer));
    }
    ASSERT_TRUE(wait_until([&] { return answer.count > 0; }));
    // Let anything else pending arrive before counting.
    Variant settle = call(new_peer().get(), kService, "/org/freedesktop/Notifications", kService,
                          "GetCapabilities", nullptr);
    EXPECT_TRUE(settle);
    // After the round trip a second callback would have shown here; the count stays 1 and the
    // error names the cancellation.
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.id.has_value());
    EXPECT_NE(answer.error.find("cancelled"), std::string::npos) << answer.error;
}

}  // namespace
}  // namespace verdalune::testkit
