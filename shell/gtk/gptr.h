// Owners for what GLib, GObject and the libraries on them hand out: one
// pointer type that releases in its destructor, and the pairing of callback
// data with the GLib call that frees it.
//
// Whether an owner takes over a reference or takes one of its own is said
// where it is made: adopt() for what a call returns "transfer full" (a _new,
// a _finish, a getter that returns a new reference), ref() for what the
// caller only borrows ("transfer none"). A copy of a reference-counted owner
// holds a reference of its own.
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace shell::gtk {

// Owns one T, released by Free (unref or free); Ref, when given, makes
// another reference, and only then can the owner be copied or ref()'d.
template <class T, auto Free, auto Ref = nullptr>
class GPtr {
public:
    static constexpr bool kCounted = !std::is_null_pointer_v<decltype(Ref)>;

    GPtr() noexcept = default;
    GPtr(std::nullptr_t) noexcept {}
    ~GPtr() { reset(); }

    // Takes over a reference (or the value) the caller holds. A floating
    // object (a new widget, say) holds no reference to take over: that is a
    // mistake, reported as a critical, and the reference is sunk so that the
    // owner still holds one.
    [[nodiscard]] static GPtr adopt(T* p) noexcept {
        if (p && is_object_owner() && g_object_is_floating(p)) {
            g_critical(
                "adopted the floating reference of a %s: sink it first "
                "(adopt(g_object_ref_sink(p)))",
                G_OBJECT_TYPE_NAME(p));
            g_object_ref_sink(p);
        }
        GPtr owner;
        owner.p_ = p;
        return owner;
    }
    // Takes a reference of its own; the caller keeps its one, floating or not.
    [[nodiscard]] static GPtr ref(T* p) noexcept requires kCounted {
        GPtr owner;
        owner.p_ = p ? static_cast<T*>(Ref(p)) : nullptr;
        return owner;
    }

    GPtr(GPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GPtr& operator=(GPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    GPtr(const GPtr& other) noexcept requires kCounted
        : p_(other.p_ ? static_cast<T*>(Ref(other.p_)) : nullptr) {}
    GPtr& operator=(const GPtr& other) noexcept requires kCounted {
        if (this != &other) *this = ref(other.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Gives the reference up to the caller, who releases it or hands it on.
    [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
    // Releases what is held and adopts p.
    void reset(T* p = nullptr) noexcept {
        if (T* old = std::exchange(p_, p)) Free(old);
    }
    // For an out-argument that returns a value transfer full (GError**,
    // gchar**): releases what is held and gives the slot.
    [[nodiscard]] T** out() noexcept {
        reset();
        return &p_;
    }

private:
    // Compared at run time: not every compiler takes two functions' addresses
    // as a constant expression.
    static bool is_object_owner() noexcept {
        return reinterpret_cast<void (*)()>(Free) == reinterpret_cast<void (*)()>(&g_object_unref);
    }

    T* p_ = nullptr;
};

template <class T>
using GObjectPtr = GPtr<T, g_object_unref, g_object_ref>;
using GErrorPtr = GPtr<GError, g_error_free>;
using GCharPtr = GPtr<gchar, g_free>;
// A floating GVariant is sunk first (g_variant_ref_sink), then adopted.
using GVariantPtr = GPtr<GVariant, g_variant_unref, g_variant_ref>;
using GBytesPtr = GPtr<GBytes, g_bytes_unref, g_bytes_ref>;

template <class T>
[[nodiscard]] GObjectPtr<T> adopt_object(T* p) noexcept {
    return GObjectPtr<T>::adopt(p);
}
template <class T>
[[nodiscard]] GObjectPtr<T> ref_object(T* p) noexcept {
    return GObjectPtr<T>::ref(p);
}

// Callback data that GLib owns once it is handed over: made by new_data, and
// freed either by GLib through free_data<T> (the GDestroyNotify of a signal
// handler, a source or a subscription) or, for an async call's one callback,
// by take_data<T> at that callback's entry.
template <class T, class... Args>
[[nodiscard]] T* new_data(Args&&... args) {
    return new T{std::forward<Args>(args)...};
}
template <class T>
void free_data(gpointer data) noexcept {
    delete static_cast<T*>(data);
}
// The destroy notify that signal connections take (its second argument is
// the closure, which the data does not need).
template <class T>
void free_closure_data(gpointer data, GClosure*) noexcept {
    delete static_cast<T*>(data);
}
template <class T>
[[nodiscard]] std::unique_ptr<T> take_data(gpointer data) noexcept {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace shell::gtk
