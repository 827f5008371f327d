/*
 * Assembles the application and runs it. run registers the plug-ins, a State built from the clock,
 * and the setup, window-event and invoke hooks on a shell builder. It then builds the application
 * context on a separate thread with an 8 MiB stack and waits for it. The builder and the context
 * then go to the backend's run_app. That thread either stores the context in its ContextJob or
 * ends the process through shell::fatal, so the join is followed by a context read only when one
 * was stored.
 */
#include "src/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/fatal.h"
#include "src/commands.h"
#include "src/context/build_context.h"
#include "src/state.h"
#include "src/tray.h"
#include "src/windows.h"

namespace verdalune {

namespace {

// 8 MiB, the size named in the message when the thread cannot be created.
constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

// What the context thread is given and hands back.
struct ContextJob {
    shell::AssetStore assets;
    ContextBuilder build;
    std::optional<shell::AppContext> context;
};

// Runs the builder; a failure result, a std::exception or any other exception all end up in one
// fatal message.
void* context_thread_main(void* arg) {
    // The name only helps a debugger; failing to set it is harmless.
    (void)pthread_setname_np(pthread_self(), "ctx-create");
    auto* job = static_cast<ContextJob*>(arg);
    std::string failure;
    try {
        auto built = job->build(std::move(job->assets));
        if (built) {
            // The result crosses back through the job on the caller's stack; pthread_join orders
            // this write before the caller reads it.
            job->context.emplace(std::move(built.value()));
            return nullptr;
        }
        failure = built.error_text();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // No shell exists yet to end the process through.
    shell::fatal("the generated application context failed during creation: " + failure);
}

}  // namespace

shell::AppContext build_context_on_thread(shell::AssetStore assets, ContextBuilder build) {
    // The job lives on this frame, which stays alive until the join, so the thread's pointer to it
    // stays valid.
    ContextJob job{std::move(assets), std::move(build), std::nullopt};

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    // Each step runs only if the one before succeeded, so rc carries the first failure code into
    // the message.
    if (rc == 0) rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
    // The attributes are needed only by pthread_create, so they are released before the wait.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }

    rc = pthread_join(thread, nullptr);
    if (rc != 0) {
        shell::fatal(std::string("unable to join the context thread: ") + std::strerror(rc));
    }
    // The thread either filled the context or ended the process.
    return std::move(*job.context);
}

void run(shell::Backend& backend, Clock& clock, shell::AssetStore assets, ContextBuilder build) {
    shell::AppBuilder builder = shell::default_builder();
    for (const std::string_view name : shell::kPluginNames) {
        shell::register_plugin(builder, shell::PluginSpec{std::string(name)});
    }
    // The first record's clock readings are taken here, before the context.
    shell::manage_state(builder, std::make_shared<State>(clock));
    shell::register_setup_hook(builder, setup_tray);
    shell::register_window_event_hook(builder, on_main_close);
    shell::register_invoke_handler(builder, handle_command);

    shell::AppContext context = build_context_on_thread(std::move(assets), std::move(build));

    // The builder and the context are handed over only after the context thread has finished.
    auto ran = backend.run_app(std::move(builder), std::move(context));
    if (!ran) shell::fatal("error running verdalune: " + ran.error_text());
}

void run(shell::Backend& backend) {
    // The production wiring: the system clock, the embedded assets and the real context builder.
    run(backend, system_clock(), embedded_asset_store(), context_thread_body);
}

}  // namespace verdalune
