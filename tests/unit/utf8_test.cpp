#include <gtest/gtest.h>

#include <string>

#include "core/utf8.hpp"

namespace tarnwick::utf8 {
namespace {

TEST(Utf8, IllFormedSequencesReadAsOneReplacementEachAndAreNotValid) {
    struct Case {
        std::string bytes;
        std::u32string decoded;
        bool valid;
    };
    const Case cases[] = {
        {"a\xC3\xA9z", U"a\u00E9z", true},
        {"\xEF\xBF\xBD", U"\uFFFD", true},  // a real U+FFFD is well formed
        {"\xF0\x9F\x98\x80", U"\U0001F600", true},
        {"\xC0\xAF", U"\uFFFD\uFFFD", false},                      // overlong: both bytes are errors
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},            // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
        {"\xE2\x82", U"\uFFFD", false},                            // truncated at the end
        {"\xE2\x82"
         "a",
         U"\uFFFD"
         U"a",
         false},  // the byte that breaks it starts anew
        {"\x80", U"\uFFFD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.decoded);
        EXPECT_EQ(valid(c.bytes), c.valid);
        if (c.valid) {
            EXPECT_EQ(encode(decode(c.bytes)), c.bytes);
        }
    }
}

}  // namespace
}  // namespace tarnwick::utf8
