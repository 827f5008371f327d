#include "shell/gtk/dispatch.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <thread>

namespace shell::gtk {

namespace {

std::atomic<std::thread::id> main_thread_id{};

// Work handed to the main thread waits here, in the order it was posted. The
// queue's own lock is what orders a posting thread's writes before the main
// thread's reads (GLib's source lists do too, but out of sight of thread
// checkers, which then report every hand-over as a race).
std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
bool wake_pending = false;

gboolean drain(gpointer) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue_mutex);
        batch.swap(queue);
        wake_pending = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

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
    bool wake = false;
    {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(fn));
        wake = !wake_pending;
        wake_pending = true;
    }
    if (!wake) return;
    // An idle source at default priority, attached to the default context:
    // thread-safe, and it wakes a loop that is blocked waiting.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace shell::gtk
