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

// Adopting a floating object takes over no reference: it is reported, and
// the owner still holds the one reference the object is left with.
TEST(GPtr, AdoptingAFloatingObjectIsReported) {
    struct Seen {
        int criticals = 0;
        std::string text;
    } seen;
    const GLogFunc before = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
            auto& s = *static_cast<Seen*>(data);
            if (level & G_LOG_LEVEL_CRITICAL) ++s.criticals;
            s.text += message;
        },
        &seen);
    GInitiallyUnowned* floating =
        G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    GObject* alive = G_OBJECT(floating);
    g_object_add_weak_pointer(alive, reinterpret_cast<gpointer*>(&alive));
    {
        auto owner = adopt_object(floating);
        g_log_set_default_handler(before, nullptr);
        EXPECT_EQ(seen.criticals, 1) << seen.text;
        EXPECT_NE(seen.text.find("floating"), std::string::npos) << seen.text;
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refs(G_OBJECT(floating)), 1u);
    }
    EXPECT_EQ(alive, nullptr) << "the owner did not drop the object's last reference";

    // A reference held is adopted quietly.
    seen = {};
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*,
                                 gpointer data) { ++static_cast<Seen*>(data)->criticals; },
                              &seen);
    {
        auto sunk = adopt_object(G_INITIALLY_UNOWNED(
            g_object_ref_sink(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr))));
    }
    g_log_set_default_handler(before, nullptr);
    EXPECT_EQ(seen.criticals, 0);
}

// ref() of a floating object takes an ordinary reference, quietly: the
// floating one stays the caller's, to hand on as it would without the owner.
TEST(GPtr, RefOfAFloatingObjectLeavesTheFloatingReferenceToTheCaller) {
    int criticals = 0;
    const GLogFunc before = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags level, const gchar*, gpointer data) {
            if (level & G_LOG_LEVEL_CRITICAL) ++*static_cast<int*>(data);
        },
        &criticals);
    GInitiallyUnowned* floating =
        G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    GObject* alive = G_OBJECT(floating);
    g_object_add_weak_pointer(alive, reinterpret_cast<gpointer*>(&alive));
    {
        auto owner = ref_object(floating);
        g_log_set_default_handler(before, nullptr);
        EXPECT_EQ(criticals, 0);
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
