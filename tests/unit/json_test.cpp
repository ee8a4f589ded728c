/*
 * Checks the strict reader's rules that go beyond the public suite: repeated keys, a nesting
 * limit, number classes, malformed text, NUL bytes and a leading byte order mark. It also checks
 * the compact writer's key order and escaping. Each test feeds literal texts to parse_strict and
 * inspects the result, its error text or the value's type.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

namespace tarnwick::json {
namespace {

// nested(3) is "[[[]]]": depth opening brackets followed by as many closing ones, so depth is the
// nesting level of the innermost array.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, RefusesARepeatedKeyAtAnyDepth) {
    for (const char* text : {R"({"a":1,"a":1})", R"({"x":{"a":1,"b":2,"a":3}})", R"([{"k":[{"z":0,"z":0}]}])"}) {
        const auto parsed = parse_strict(text);
        ASSERT_FALSE(parsed) << text;
        // Only the words "repeats the key" are looked for, so the rest of the message is not
        // pinned and the same check holds at every depth.
        EXPECT_NE(parsed.error().find("repeats the key"), std::string::npos) << parsed.error();
    }
    // The same key in sibling objects is not a repetition.
    EXPECT_TRUE(parse_strict(R"([{"a":1},{"a":2}])"));
}

TEST(StrictJson, NestingOf128LevelsOrMoreIsRefused) {
    // 127 nested arrays are the deepest accepted and 128 the shallowest refused.
    EXPECT_TRUE(parse_strict(nested(127)));
    EXPECT_FALSE(parse_strict(nested(128)));
    EXPECT_FALSE(parse_strict(nested(100000)));  // must not exhaust the stack
    std::string objects;
    // Builds 127 objects, each opening "{\"k\":", then closes them with a 0 and 127 braces, so
    // nested objects pass at the same depth as arrays.
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "0" + std::string(127, '}');
    EXPECT_TRUE(parse_strict(objects));
}

TEST(StrictJson, KeepsNumberClassesApart) {
    struct Case {
        const char* text;
        Value::value_t type;
    };
    // Non-negative integers up to 2^64 - 1 are unsigned, and any leading minus, -0 included, makes
    // a signed integer. A fraction, an exponent or an integer too large for 64 bits gives a float.
    const Case cases[] = {
        {"1", Value::value_t::number_unsigned},
        {"18446744073709551615", Value::value_t::number_unsigned},
        {"-1", Value::value_t::number_integer},
        {"-0", Value::value_t::number_integer},
        {"1.0", Value::value_t::number_float},
        {"1e2", Value::value_t::number_float},
        {"18446744073709551616", Value::value_t::number_float},  // 2^64 no longer fits an integer
    };
    for (const auto& c : cases) {
        const auto parsed = parse_strict(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->type(), c.type) << c.text;
    }
}

TEST(StrictJson, RefusesMalformedText) {
    for (const char* text :
         {"", "{", "[1,]", "{\"a\":1}x", "'a'", "[1] [2]", "/*c*/1", "\"\xff\"", "\"\\ud800\"", "NaN"}) {
        EXPECT_FALSE(parse_strict(text)) << text;
    }
    // Spaces, newlines and tabs around the value are allowed.
    EXPECT_TRUE(parse_strict(" \n{\"a\":[true,false,null]}\t"));
}

// The text is read by its length: a NUL byte ends nothing, and no JSON text may hold one.
TEST(StrictJson, RefusesANulByteAnywhereAndALeadingByteOrderMark) {
    using namespace std::string_literals;
    // The s suffix keeps each embedded NUL in the std::string. A plain char pointer would end the
    // text at the NUL, and cases like "123\0" would then read as valid.
    for (const std::string& text :
         {"123\0"s, "{\"a\":1}\0{\"b\":2}"s, "[1]\0"s, "\0"s, " \0 1"s, "\"a\0b\""s, "{\"a\0\":1}"s, "[1,\0 2]"s}) {
        const auto parsed = parse_strict(text);
        ASSERT_FALSE(parsed) << testing::PrintToString(text);
        EXPECT_NE(parsed.error().find("NUL byte"), std::string::npos) << parsed.error();
    }
    const auto escaped = parse_strict("\"a\\u0000b\"");
    ASSERT_TRUE(escaped) << "an escaped NUL is a character";
    EXPECT_EQ(escaped->get<std::string>(), "a\0b"s);
    // A byte order mark before the value is refused, not skipped.
    EXPECT_FALSE(parse_strict("\xEF\xBB\xBF{}"));
    EXPECT_TRUE(parse_strict("\"\xEF\xBB\xBF\""));  // U+FEFF inside a string is text
}

TEST(CompactJson, WritesKeysInByteOrderWithoutWhitespace) {
    const auto parsed = parse_strict(R"({"b":1,"a":{"z":[1, 2],"B":"x"},"é":0,"Z":null})");
    ASSERT_TRUE(parsed);
    // Keys are sorted by byte value, so "Z" comes before "a", "B" before "z", and the two-byte "é"
    // after every ASCII key. The space inside [1, 2] is dropped.
    EXPECT_EQ(compact(*parsed), "{\"Z\":null,\"a\":{\"B\":\"x\",\"z\":[1,2]},\"b\":1,\"é\":0}");
    EXPECT_EQ(quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

}  // namespace
}  // namespace tarnwick::json
