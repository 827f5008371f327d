#include "shell/gtk/dispatch.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace shell::gtk {

namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
        return;
    }
    // Not g_main_context_invoke: from a thread without a context of its own
    // it runs the function on the calling thread whenever the main loop does
    // not hold the context at that moment (before the loop starts, between
    // iterations), which would touch GTK off the main thread.
    post_later(std::move(fn));
}

void post_later(std::function<void()> fn) {
    // An idle source at default priority keeps the order of post() calls from
    // other threads, which use the same priority.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace shell::gtk
