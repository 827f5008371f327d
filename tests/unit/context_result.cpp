/*
 * Tests VL_TRY from shell/result.h, which gives the value of a successful Result or Status and
 * otherwise returns its error from the enclosing function. sum_of_boxes logs into asked before
 * each unwrap, so the cases show that a failure stops the function before the next step.
 * checked_text and text_checked pass an error from a Status into a Result<std::string> and back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace verdalune::testkit {
namespace {

using shell::Result;
using shell::Status;

// A unique_ptr cannot be copied, so VL_TRY must move the value out of the Result.
Result<std::unique_ptr<int>> boxed(bool ok, int v) {
    if (!ok) return Result<std::unique_ptr<int>>::error("no box for " + std::to_string(v));
    return std::make_unique<int>(v);
}

// Unwraps two boxes; the second is not asked for when the first fails.
Result<int> sum_of_boxes(bool first_ok, bool second_ok, std::vector<int>& asked) {
    asked.push_back(1);
    std::unique_ptr<int> a = VL_TRY(boxed(first_ok, 1));
    asked.push_back(2);
    // When both boxes succeed, the sum is 1 + 2 = 3.
    const int b = *VL_TRY(boxed(second_ok, 2));
    return *a + b;
}

// ok_status gives a Status with no value, so VL_TRY on it is used only for its early return.
Status check(bool ok) { return ok ? shell::ok_status() : Status::error("check failed"); }

// A Status passes on into a Result of another type, and a Result into a Status.
Result<std::string> checked_text(bool ok) {
    VL_TRY(check(ok));
    return std::string("checked");
}
Status text_checked(bool ok) {
    const std::string text = VL_TRY(checked_text(ok));
    return text == "checked" ? shell::ok_status() : Status::error("wrong text");
}

TEST(Result, TryGivesTheValueOrReturnsTheFirstError) {
    struct Case {
        bool first_ok, second_ok;
        bool ok;
        int sum;
        const char* error;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {true, true, true, 3, "", {1, 2}},
        {false, true, false, 0, "no box for 1", {1}},
        {true, false, false, 0, "no box for 2", {1, 2}},
        {false, false, false, 0, "no box for 1", {1}},
    };
    // asked shows how far the function got: {1} when the first box fails, even when the second
    // would fail too, and {1, 2} when only the second fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first_ok) + std::to_string(c.second_ok));
        std::vector<int> asked;
        auto r = sum_of_boxes(c.first_ok, c.second_ok, asked);
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value(), c.sum);
        } else {
            EXPECT_EQ(r.error_text(), c.error);
        }
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(Result, TryCarriesTheErrorAcrossResultTypes) {
    ASSERT_TRUE(text_checked(true));
    const Status failed = text_checked(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error_text(), "check failed");
    EXPECT_EQ(checked_text(true).value(), "checked");
}

}  // namespace
}  // namespace verdalune::testkit
