// The page client module on its own, imported into a loaded page.
#include <gtest/gtest.h>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

class EventModule : public SharedPage<EventModule> {
public:
    // Names the page this fixture's tests run in; run imports the module into it.
    static constexpr const char* kPage = "mini.html";

protected:
    // Clears the recorded calls before each test, so assertions that read T.calls by position see
    // only this test's commands. Examples are the three probe calls counted in the invoke test and
    // the listen/unlisten pair destructured in the listen test.
    void SetUp() override { forget_calls(page()); }
    // Runs an async function body with the module as `m` and the harness as `T`.
    std::string run(const std::string& body) {
        return page().eval_async(
            "const m = await import('/assets/event-BvZoFCpL.js'); const T = window.__VL_TEST__;\n" +
            body);
    }
};

TEST_F(EventModule, InvokeAnswersWithTheReplyOrTheErrorText) {
    struct Case {
        const char* reply;
        const char* outcome;
    };
    // Each reply is installed for the probe command before invoking it. An ok reply resolves with
    // its value, so {ok: {a: [1, 'x']}} yields 'ok {"a":[1,"x"]}'. An err reply rejects with a
    // reason whose string form is exactly the error text.
    for (const Case& c :
         {Case{"{ok: {a: [1, 'x']}}", "\"ok {\\\"a\\\":[1,\\\"x\\\"]}\""},
          Case{"{ok: null}", "\"ok null\""},
          Case{"{err: 'Command x not allowed by ACL'}", "\"err Command x not allowed by ACL\""}}) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(run(std::string("T.setReply('probe', ") + c.reply +
                      ");\n"
                      "return m.invoke('probe', {n: 1}).then((v) => 'ok ' + JSON.stringify(v), (e) "
                      "=> 'err ' + e);"),
                  c.outcome);
    }
    // Three cases give three recorded calls, each with the command name and the arguments
    // unchanged.
    EXPECT_EQ(page().eval("window.__VL_TEST__.calls.map((c) => c.cmd + JSON.stringify(c.args))"),
              "[\"probe{\\\"n\\\":1}\",\"probe{\\\"n\\\":1}\",\"probe{\\\"n\\\":1}\"]");
    // Without arguments a command goes with an empty object.
    run("T.setReply('bare', {ok: 1}); return m.invoke('bare');");
    EXPECT_EQ(page().eval("window.__VL_TEST__.calls.at(-1).args"), "{}");
}

// listen sends plugin:event|listen with the event name, an Any target and a numeric handler id,
// and only events of that name reach the callback. The returned stop sends plugin:event|unlisten
// with the id the delivered event carried and removes the handler from T.callbacks. After that,
// the second emit is not delivered, so seen holds one entry.
TEST_F(EventModule, ListenDeliversEventsUntilUnlistened) {
    EXPECT_EQ(
        run("const seen = [];\n"
            "const stop = await m.listen('probe-event', (e) => seen.push(e));\n"
            "T.emit('probe-event', {n: 1});\n"
            "T.emit('other-event', {n: 3});\n"
            "await stop();\n"
            "T.emit('probe-event', {n: 2});\n"
            "const [listen, unlisten] = T.calls;\n"
            "return [seen.length, seen[0].event, seen[0].payload, listen.cmd, listen.args.event,\n"
            "  listen.args.target, typeof listen.args.handler, unlisten.cmd, unlisten.args.event,\n"
            "  unlisten.args.eventId === seen[0].id, T.callbacks.has(listen.args.handler)];"),
        "[1,\"probe-event\",{\"n\":1},\"plugin:event|listen\",\"probe-event\",{\"kind\":\"Any\"},"
        "\"number\","
        "\"plugin:event|unlisten\",\"probe-event\",true,false]");
}

// A refused listen rejects with the error text and leaves no handler registered: the callback
// count differs by 0. The listen reply is set back to undefined afterwards so the refusal does not
// reach later listen calls on this page.
TEST_F(EventModule, AFailedListenLeavesNoCallbackBehind) {
    EXPECT_EQ(
        run("const before = T.callbacks.size;\n"
            "T.setReply('plugin:event|listen', {err: 'refused'});\n"
            "const outcome = await m.listen('x', () => {}).then(() => 'ok', (e) => 'err ' + e);\n"
            "T.setReply('plugin:event|listen', undefined);\n"
            "return outcome + ' ' + (T.callbacks.size - before);"),
        "\"err refused 0\"");
}

// A Channel inside invoke arguments is sent as '__CHANNEL__:' followed by its id, while rid
// travels unchanged. A message run through the bridge under that id is parsed and handed to
// onmessage, here {chunk: 10}.
TEST_F(EventModule, ChannelTravelsAsItsWireFormAndReceivesMessages) {
    EXPECT_EQ(run("T.setReply('long', {ok: null});\n"
                  "const ch = new m.Channel();\n"
                  "const got = [];\n"
                  "ch.onmessage = (msg) => got.push(msg);\n"
                  "await m.invoke('long', {onEvent: ch, rid: 3});\n"
                  "window.__VL_BRIDGE__.__run(ch.id, JSON.stringify({chunk: 10}));\n"
                  "return [T.calls.at(-1).args.onEvent === '__CHANNEL__:' + ch.id, "
                  "T.calls.at(-1).args.rid, got];"),
              "[true,3,[{\"chunk\":10}]]");
    // A channel nobody listens to drops its messages.
    EXPECT_EQ(run("const ch = new m.Channel(); window.__VL_BRIDGE__.__run(ch.id, '{}'); return "
                  "'dropped';"),
              "\"dropped\"");
}

// Update is a Resource built from the metadata object and reports available as true. It keeps each
// field as given, rawJson included, and close sends plugin:resources|close with only its rid.
TEST_F(EventModule, UpdateHandleKeepsTheMetadata) {
    EXPECT_EQ(run("const u = new m.Update({rid: 9, currentVersion: '0.1.0', version: '0.2.0', "
                  "date: 'd', body: 'b', "
                  "rawJson: {k: 1}});\n"
                  "T.setReply('plugin:resources|close', {ok: null});\n"
                  "await u.close();\n"
                  "return [u instanceof m.Resource, u.available, u.rid, u.currentVersion, "
                  "u.version, u.date, u.body, "
                  "u.rawJson, T.calls.at(-1)];"),
              "[true,true,9,\"0.1.0\",\"0.2.0\",\"d\",\"b\",{\"k\":1},{\"cmd\":\"plugin:resources|"
              "close\",\"args\":{"
              "\"rid\":9}}]");
}

TEST_F(EventModule, ShellEventNames) {
    EXPECT_EQ(run("return [m.WINDOW_FOCUS, m.RESUME];"), "[\"vl://window-focus\",\"vl://resume\"]");
}

}  // namespace
}  // namespace verdalune::testkit
