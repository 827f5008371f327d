// Entry into the GTK main thread from any thread. Every GTK, WebKit and D-Bus
// object is touched only there; other threads hand work over through these.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace shell::gtk {

// Records the calling thread as the main thread; called once before the
// first window exists.
void mark_main_thread();
bool on_main_thread();

// Runs fn on the main thread: at once when called there, otherwise queued on
// the default main context in the order of the calls.
void post(std::function<void()> fn);

// Always queued, even on the main thread: for steps that must not run inside
// the signal handler that asks for them (closing a window from its own page).
void post_later(std::function<void()> fn);

// Runs fn on the main thread and waits for its answer (inline on the main
// thread). Without a timeout it waits as long as it takes; with one, no
// answer in time gives none and the late answer is dropped.
template <class T>
std::optional<T> call_on_main(std::function<T()> fn,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    if (on_main_thread()) return fn();
    struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool done = false;
    };
    auto slot = std::make_shared<Slot>();
    post([slot, fn = std::move(fn)] {
        T value = fn();
        std::lock_guard lock(slot->mutex);
        slot->value = std::move(value);
        slot->done = true;
        slot->ready.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    if (timeout) {
        if (!slot->ready.wait_for(lock, *timeout, [&] { return slot->done; })) return std::nullopt;
    } else {
        slot->ready.wait(lock, [&] { return slot->done; });
    }
    return std::move(slot->value);
}

}  // namespace shell::gtk
