#include <gtest/gtest.h>

#include <thread>

#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"

namespace tarnwick {
namespace {

TEST(ThreadCheckDeathTest, OffTheMainThreadEndsTheProcessNamingTheFunction) {
    check_main_thread(true, "anything");  // on the main thread: nothing happens
    EXPECT_DEATH(check_main_thread(false, "dialogs::present"), "dialogs::present must run on the main thread");

    // The same through a real caller, in the build type the tests run in (release included).
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    app.manage<dialogs::DialogState>();
    EXPECT_DEATH(std::thread([&app] { dialogs::present(app); }).join(), "dialogs::present must run on the main thread");
}

}  // namespace
}  // namespace tarnwick
