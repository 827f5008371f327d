// The shell's global page scripts, run in Node's VM against a bare global
// object: plug-in scripts add their one read-only member only when the
// bridge's global API object exists.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace verdalune::testkit {
namespace {

// Node runs this with the page script directory as argv[1]. It first loads the five plug-in
// scripts without the bridge and records any __VL names. It then loads all six with a stubbed
// webkit message handler and checks that each plug-in member is non-writable, non-configurable and
// frozen. Finally it loads everything again to count the members, and calls one method per plug-in
// to record the command each one posts.
constexpr const char* kHarness = R"JS(
const vm = require('vm');
const fs = require('fs');
const dir = process.argv[1];
const names = ['bridge', 'dialog', 'notification', 'process', 'shell', 'updater'];
const plugins = names.slice(1);
const load = (ctx, n) => vm.runInContext(fs.readFileSync(dir + '/' + n + '.js', 'utf8'), ctx);
// The engine's own globals that the bridge uses.
const fresh = (extra) => { const c = vm.createContext(Object.assign({ structuredClone }, extra)); c.window = c; return c; };
const out = {};

let ctx = fresh({});
for (const n of plugins) load(ctx, n);
out.without = Object.getOwnPropertyNames(ctx).filter((k) => k.startsWith('__VL'));

const posts = [];
ctx = fresh({ webkit: { messageHandlers: { vl: { postMessage(body) {
  posts.push(body.cmd); return Promise.resolve('{"ok":null}'); } } } } });
for (const n of names) load(ctx, n);
const api = ctx.__VL__;
out.members = Object.keys(api);
out.readOnly = plugins.every((n) => {
  const d = Object.getOwnPropertyDescriptor(api, n);
  return d && !d.writable && !d.configurable && Object.isFrozen(d.value);
});
for (const n of names) load(ctx, n);
out.again = Object.keys(api).length;
api.dialog.message('m'); api.notification.sendNotification('t'); api.process.exit(0);
api.shell.open('https://example.com'); api.updater.check();
out.posts = posts;
process.stdout.write(JSON.stringify(out));
)JS";

TEST(PageScripts, PluginScriptsExtendTheGlobalApiOnlyWhenItExists) {
    gchar* node = g_find_program_in_path("node");
    // The test is skipped rather than failed where node is not on the PATH.
    if (!node) GTEST_SKIP() << "node is not installed";
    const std::string dir = std::string(VL_SOURCE_DIR) + "/shell/page_scripts";
    // The argument list for g_spawn_sync must end in nullptr. With node -e, the argument after the
    // script becomes process.argv[1] inside it.
    gchar* argv[] = {node, const_cast<gchar*>("-e"), const_cast<gchar*>(kHarness),
                     const_cast<gchar*>(dir.c_str()), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const gboolean spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                          &out, &err, &status, &error);
    g_free(node);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    const std::string stdout_text = out ? out : "";
    const std::string stderr_text = err ? err : "";
    g_free(out);
    g_free(err);
    // A non-zero exit or a signal fails here, with Node's stderr as the message.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << stderr_text;
    // again is 7 because loading every script a second time must not add members, and posts lists
    // one command per plug-in call, in call order.
    EXPECT_EQ(stdout_text,
              R"({"without":[],)"
              R"("members":["core","event","dialog","notification","process","shell","updater"],)"
              R"("readOnly":true,"again":7,)"
              R"("posts":["plugin:dialog|message","plugin:notification|notify",)"
              R"("plugin:process|exit","plugin:shell|open","plugin:updater|check"]})");
}

}  // namespace
}  // namespace verdalune::testkit
