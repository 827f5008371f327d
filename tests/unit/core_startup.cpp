// Start-up: what run hands the backend, the context thread, and the fatal ends.
#include <gtest/gtest.h>
#include <pthread.h>

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/app_context.h"
#include "src/commands.h"
#include "src/startup.h"
#include "src/tray.h"
#include "src/windows.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

// Checks what run hands the backend and how start-up fails. RecordingBackend keeps the builder and
// context that run passes to run_app and returns a preset status. observing_builder records the
// thread it runs on, the fake clock's reading and the asset hashes. It then advances the clock, so
// a test can tell whether the state was stamped before or after the context was built. The death
// tests check that a failing or throwing context builder, or a failing run_app, ends the process
// with code 101 and exactly one line on stderr.
struct RecordingBackend final : shell::Backend {
    shell::Status run_app(shell::AppBuilder b, shell::AppContext c) override {
        builder = std::move(b);
        context = std::move(c);
        return answer;
    }
    shell::Status answer = shell::ok_status();
    std::optional<shell::AppBuilder> builder;
    std::optional<shell::AppContext> context;
};

// What the context builder saw of its thread.
struct BuilderView {
    std::thread::id thread;
    std::size_t stack_bytes = 0;
    std::string name;
    std::int64_t clock_at_build = 0;
    std::vector<std::string_view> hashes;
};

// The returned builder captures view and clock by reference, so both must outlive the call to run.
// Because it reads pthread_self, it reports the thread that actually invokes it rather than the
// test's thread.
ContextBuilder observing_builder(BuilderView& view, FakeClock& clock) {
    return [&view, &clock](shell::AssetStore assets) -> shell::Result<shell::AppContext> {
        view.thread = std::this_thread::get_id();
        pthread_attr_t attr;
        // pthread_getattr_np is a glibc extension; if it fails, stack_bytes stays 0 and the
        // stack-size check fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &view.stack_bytes);
            pthread_attr_destroy(&attr);
        }
        // The buffer is zero-filled, so the name reads empty if pthread_getname_np fails.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        view.name = name;
        view.clock_at_build = clock.now_unix_secs();
        view.hashes = assets.script_hashes;
        // The state stamps must equal the reading taken before this advance (1'700'000'000, not
        // 1'700'000'005), which proves the record is built before the context.
        clock.advance(5);  // building takes time; the record must not see it
        shell::AppContext ctx;
        ctx.package_info.name = "built on the context thread";
        return ctx;
    };
}

// target<F*>() is non-null only when the std::function holds exactly an F* function pointer. A
// lambda or other wrapper around the same function therefore fails this check.
template <class F>
bool is_function(const std::function<F>& f, F* target) {
    auto* p = f.template target<F*>();
    return p != nullptr && *p == target;
}

TEST(Startup, RunHandsTheBackendThePluginsStateHooksAndTheBuiltContext) {
    FakeClock clock(1'700'000'000, "2025-01-02");
    RecordingBackend backend;
    BuilderView view;
    shell::AssetStore assets;
    assets.script_hashes = {"'sha256-abc'"};
    run(backend, clock, assets, observing_builder(view, clock));

    ASSERT_TRUE(backend.builder.has_value());
    const shell::AppBuilder& b = *backend.builder;
    std::vector<std::string> plugins;
    for (const auto& p : b.plugins) plugins.push_back(p.name);
    EXPECT_EQ(plugins, (std::vector<std::string>{"notification", "shell", "updater", "dialog"}));

    // The state is type-erased, so the static_cast below is only valid once state_type has been
    // confirmed as State.
    ASSERT_EQ(b.state_type, std::type_index(typeid(State)));
    auto* state = static_cast<State*>(b.state.get());
    ASSERT_NE(state, nullptr);
    {
        auto lock = state->lock();
        // The record was built before the context: its times are the clock's
        // reading then, not after building.
        EXPECT_EQ(lock->last_blink_ts, 1'700'000'000);
        EXPECT_EQ(lock->last_break_ts, 1'700'000'000);
        EXPECT_EQ(lock->daily_date, "2025-01-02");
        EXPECT_FALSE(lock->running);
    }
    EXPECT_EQ(view.clock_at_build, 1'700'000'000);

    EXPECT_TRUE(is_function(b.setup_hook, &setup_tray));
    EXPECT_TRUE(is_function(b.window_event_hook, &on_main_close));
    EXPECT_TRUE(is_function(b.invoke_handler, &handle_command));

    ASSERT_TRUE(backend.context.has_value());
    EXPECT_EQ(backend.context->package_info.name, "built on the context thread");
    EXPECT_EQ(view.hashes, (std::vector<std::string_view>{"'sha256-abc'"}));
}

TEST(Startup, TheContextIsBuiltOnItsOwnNamedThreadWithAnEightMebibyteStack) {
    FakeClock clock;
    BuilderView view;
    shell::AppContext ctx = build_context_on_thread({}, observing_builder(view, clock));
    EXPECT_EQ(ctx.package_info.name, "built on the context thread");
    EXPECT_NE(view.thread, std::this_thread::get_id());
    // GE rather than EQ, since the reported stack may be larger than the 8 MiB requested.
    EXPECT_GE(view.stack_bytes, 8u * 1024u * 1024u);
    EXPECT_EQ(view.name, "ctx-create");
}

TEST(Startup, TheProgramsRunBuildsTheCompiledInContext) {
    RecordingBackend backend;
    // With no clock or builder, run uses the real clock and the compiled-in context. The blink
    // stamp is therefore checked to lie within the window of real time around the call.
    const std::time_t before = std::time(nullptr);
    run(backend);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(backend.builder.has_value());
    auto* state = static_cast<State*>(backend.builder->state.get());
    ASSERT_NE(state, nullptr);
    const std::int64_t stamped = state->lock()->last_blink_ts;
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
    ASSERT_TRUE(backend.context.has_value());
    ASSERT_NE(backend.context->assets, nullptr);
    EXPECT_EQ(backend.context->assets->embedded_assets.size(), 5u);
    EXPECT_TRUE(shell::asset_bytes(*backend.context->assets, "/index.html").has_value());
    EXPECT_EQ(backend.context->default_window_icon.width, 32u);
}

class StartupDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-executes the test binary for each death test. This avoids forking
    // while the context thread may exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, AFailingContextBuilderEndsWith101AndOneLine) {
    const auto failing = [](shell::AssetStore) {
        return shell::Result<shell::AppContext>::error("bad window url");
    };
    const auto throwing = [](shell::AssetStore) -> shell::Result<shell::AppContext> {
        throw std::runtime_error("out of memory");
    };
    RecordingBackend backend;
    FakeClock clock;
    // The anchored pattern allows exactly one line. A thrown exception's message is reported in
    // the same form as a returned error.
    EXPECT_EXIT(run(backend, clock, {}, failing), ::testing::ExitedWithCode(101),
                "^the generated application context failed during creation: bad window url\n$");
    EXPECT_EXIT(run(backend, clock, {}, throwing), ::testing::ExitedWithCode(101),
                "^the generated application context failed during creation: out of memory\n$");
    EXPECT_FALSE(backend.builder.has_value());  // the backend was never reached
}

TEST_F(StartupDeathTest, AFailedRunAppEndsWith101AndTheShellsError) {
    RecordingBackend backend;
    // The context builds successfully here, so the exit comes from the status that run_app
    // returns.
    backend.answer = shell::Status::error("cannot open display");
    const auto ok = [](shell::AssetStore) {
        return shell::Result<shell::AppContext>(shell::AppContext{});
    };
    FakeClock clock;
    EXPECT_EXIT(run(backend, clock, {}, ok), ::testing::ExitedWithCode(101),
                "^error running verdalune: cannot open display\n$");
}

}  // namespace
}  // namespace verdalune::testkit
