// A failed start without a display: nothing to show a box on, so the reason goes to standard
// error and the process ends at once with the fatal status, never waiting for an answer.
#include "platform/gtk/start_failure.hpp"

#include <gtest/gtest.h>

namespace tarnwick::gtk {
namespace {

TEST(GtkStartFailure, WithoutADisplayItEndsAtOnceWithTheReasonOnStandardError) {
    // The child runs this test alone, before anything opened a display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_failed_start("The folder for website data could not be created."), testing::ExitedWithCode(101),
                "Failed to setup app: The folder for website data could not be created\\.");
}

}  // namespace
}  // namespace tarnwick::gtk
