// The owning pointer for GLib types: adopt takes a reference over, ref and a
// copy each take one of their own, a move and release pass one on, and every
// owner drops exactly its own, so the object goes with its last owner.
#include "shell/gtk/gptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace verdalune::testkit
