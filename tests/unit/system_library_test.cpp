#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/system_library.hpp"

namespace {

using tarnwick::platform::SystemLibrary;

TEST(SystemLibrary, BindsWhatIsThereAndNamesWhatIsMissing) {
    // A library the system has: its functions are bound and callable.
    SystemLibrary libc("libc.so.6");
    std::size_t (*length)(const char*) = nullptr;
    libc.bind(length, "strlen");
    ASSERT_TRUE(libc.result());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("abc"), 3u);

    // A function it lacks fails the whole library, named, and leaves its slot empty.
    int (*absent)() = nullptr;
    libc.bind(absent, "tarnwick_no_such_function");
    EXPECT_EQ(absent, nullptr);
    ASSERT_FALSE(libc.result());
    EXPECT_NE(libc.result().error().find("libc.so.6 (tarnwick_no_such_function)"), std::string::npos)
        << libc.result().error();

    // A library the system lacks: nothing binds, and the failure names the library.
    SystemLibrary missing("libtarnwick-absent.so.0");
    int (*any)() = nullptr;
    missing.bind(any, "anything");
    EXPECT_EQ(any, nullptr);
    ASSERT_FALSE(missing.result());
    EXPECT_NE(missing.result().error().find("libtarnwick-absent.so.0"), std::string::npos) << missing.result().error();
}

}  // namespace
