// The owning pointer for GLib types: adopt takes a reference over, ref and a
// copy each take one of their own, a move and release pass one on, and every
// owner drops exactly its own, so the object goes with its last owner.
#include "shell/gtk/gptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace verdalune::testkit {
namespace {

using shell::gtk::adopt_object;
using shell::gtk::GErrorPtr;
using shell::gtk::GObjectPtr;
using shell::gtk::ref_object;

guint refs(GObject* object) { return object->ref_count; }

TEST(GPtr, EachOwnerHoldsAndDropsExactlyItsOwnReference) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GObject* alive = object;  // cleared when the object is finalised
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&alive));
    {
        auto owner = adopt_object(object);
        EXPECT_EQ(refs(object), 1u);
        {
            auto second = ref_object(object);
            EXPECT_EQ(refs(object), 2u);
            GObjectPtr<GObject> copy = second;
            EXPECT_EQ(refs(object), 3u);
            GObjectPtr<GObject> moved = std::move(copy);
            EXPECT_EQ(refs(object), 3u);
            EXPECT_FALSE(copy);
            copy = moved;
            EXPECT_EQ(refs(object), 4u);
            copy = nullptr;
            EXPECT_EQ(refs(object), 3u);
        }
        EXPECT_EQ(refs(object), 1u);
        GObject* given_up = owner.release();
        EXPECT_FALSE(owner);
        EXPECT_EQ(refs(object), 1u);
        owner.reset(given_up);
        EXPECT_EQ(owner.get(), object);
        EXPECT_NE(alive, nullptr);
    }
    EXPECT_EQ(alive, nullptr);
}

TEST(GPtr, AnOutArgumentReleasesWhatWasHeldBeforeItIsFilledAgain) {
    GErrorPtr error;
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "first");
    ASSERT_TRUE(error);
    // g_set_error refuses to write over an error that is still set.
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "second");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "second");
}

// What GLib logs while it is heard, in place of its default handler.
class Heard {
public:
    Heard() { before_ = g_log_set_default_handler(on_log, this); }
    ~Heard() { stop(); }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;
    // The default handler back.
    void stop() {
        if (before_) g_log_set_default_handler(std::exchange(before_, nullptr), nullptr);
    }

    int criticals = 0;
    std::string text;

private:
    static void on_log(const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
        auto& self = *static_cast<Heard*>(data);
        if (level & G_LOG_LEVEL_CRITICAL) ++self.criticals;
        self.text += message;
    }
    GLogFunc before_ = nullptr;
};

// A new floating object; `alive` points to it until it is finalised.
GInitiallyUnowned* new_floating(GObject*& alive) {
    auto* floating = G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    alive = G_OBJECT(floating);
    g_object_add_weak_pointer(alive, reinterpret_cast<gpointer*>(&alive));
    return floating;
}

// Adopting a floating object takes over no reference: it is reported, and
// the owner still holds the one reference the object is left with.
TEST(GPtr, AdoptingAFloatingObjectIsReported) {
    GObject* alive = nullptr;
    GInitiallyUnowned* floating = new_floating(alive);
    {
        Heard heard;
        auto owner = adopt_object(floating);
        heard.stop();
        EXPECT_EQ(heard.criticals, 1) << heard.text;
        EXPECT_NE(heard.text.find("floating"), std::string::npos) << heard.text;
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refs(G_OBJECT(floating)), 1u);
    }
    EXPECT_EQ(alive, nullptr) << "the owner did not drop the object's last reference";

    // A reference held is adopted quietly.
    Heard heard;
    {
        auto sunk = adopt_object(G_INITIALLY_UNOWNED(
            g_object_ref_sink(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr))));
    }
    heard.stop();
    EXPECT_EQ(heard.criticals, 0) << heard.text;
}

// ref() of a floating object takes an ordinary reference, quietly: the
// floating one stays the caller's, to hand on as it would without the owner.
TEST(GPtr, RefOfAFloatingObjectLeavesTheFloatingReferenceToTheCaller) {
    GObject* alive = nullptr;
    GInitiallyUnowned* floating = new_floating(alive);
    {
        Heard heard;
        auto owner = ref_object(floating);
        heard.stop();
        EXPECT_EQ(heard.criticals, 0) << heard.text;
        EXPECT_TRUE(g_object_is_floating(floating));
        EXPECT_EQ(refs(G_OBJECT(floating)), 2u);
        // The caller hands its floating reference on, as to a container
        // that sinks it and later lets go.
        g_object_unref(g_object_ref_sink(floating));
        EXPECT_NE(alive, nullptr);
    }
    EXPECT_EQ(alive, nullptr) << "the owner did not drop its one reference";
}

}  // namespace
}  // namespace verdalune::testkit
