#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

namespace tarnwick::json {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, RefusesARepeatedKeyAtAnyDepth) {
    for (const char* text : {R"({"a":1,"a":1})", R"({"x":{"a":1,"b":2,"a":3}})", R"([{"k":[{"z":0,"z":0}]}])"}) {
        const auto parsed = parse_strict(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().find("repeats the key"), std::string::npos) << parsed.error();
    }
    // The same key in sibling objects is not a repetition.
    EXPECT_TRUE(parse_strict(R"([{"a":1},{"a":2}])"));
}

TEST(StrictJson, NestingOf128LevelsOrMoreIsRefused) {
    EXPECT_TRUE(parse_strict(nested(127)));
    EXPECT_FALSE(parse_strict(nested(128)));
    EXPECT_FALSE(parse_strict(nested(100000)));  // must not exhaust the stack
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "0" + std::string(127, '}');
    EXPECT_TRUE(parse_strict(objects));
}

TEST(StrictJson, KeepsNumberClassesApart) {
    struct Case {
        const char* text;
        Value::value_t type;
    };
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
    for (const char* text : {"", "{", "[1,]", "{\"a\":1}x", "'a'", "[1] [2]", "/*c*/1", "\"\xff\"", "\"\\ud800\"", "NaN"}) {
        EXPECT_FALSE(parse_strict(text)) << text;
    }
    EXPECT_TRUE(parse_strict(" \n{\"a\":[true,false,null]}\t"));
}

TEST(CompactJson, WritesKeysInByteOrderWithoutWhitespace) {
    const auto parsed = parse_strict(R"({"b":1,"a":{"z":[1, 2],"B":"x"},"é":0,"Z":null})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(compact(*parsed), "{\"Z\":null,\"a\":{\"B\":\"x\",\"z\":[1,2]},\"b\":1,\"é\":0}");
    EXPECT_EQ(quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

}  // namespace
}  // namespace tarnwick::json
