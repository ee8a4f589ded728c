#include <gtest/gtest.h>

#include <string>

#include "platform/relayed_message.hpp"

namespace {

using tarnwick::platform::read_relayed;
using namespace std::string_literals;

TEST(RelayedMessage, ReadsTheSixFieldsAndTheWholeBody) {
    // The body keeps its own line feeds and a U+0000: only the first six line feeds end fields.
    const std::string body = "{\"cmd\":\"a\"}\nsecond line\n\0tail"s;
    const auto read = read_relayed("k3y\naux-1\n1\n42\nhttps://h.test:8443\nhttps://h.test:8443/p?q\n" + body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message.invoke_key, "k3y");
    EXPECT_EQ(read->label, "aux-1");
    EXPECT_TRUE(read->opened);
    EXPECT_EQ(read->message.body_utf16_units, 42u);
    EXPECT_EQ(read->message.origin, "https://h.test:8443");
    EXPECT_EQ(read->message.frame_url, "https://h.test:8443/p?q");
    EXPECT_EQ(read->message.body, body);
    EXPECT_FALSE(read->message.main_frame) << "the backend, not the text, says which frame sent it";

    const auto unnamed = read_relayed("k\n\n0\n0\nnull\nabout:blank\n");
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->label);
    EXPECT_FALSE(unnamed->opened);
    EXPECT_EQ(unnamed->message.body, "");
}

TEST(RelayedMessage, RefusesAnyOtherForm) {
    const std::string tail = "\nhttps://h.test\nhttps://h.test/\n{}";
    for (const std::string& text : {
             ""s,
             "k\nmain\n0\n2\nhttps://h.test\nhttps://h.test/"s,  // five fields, no body separator
             "k\nmain\n2\n2" + tail,                               // the flag is 0 or 1
             "k\nmain\n\n2" + tail,
             "k\nmain\ntrue\n2" + tail,
             "k\nmain\n0\n" + tail,  // no length
             "k\nmain\n0\n02" + tail,
             "k\nmain\n0\n-2" + tail,
             "k\nmain\n0\n2 " + tail,
             "k\nmain\n0\n1e3" + tail,
             "k\nmain\n0\n1234567890" + tail,  // more digits than any channel length
         }) {
        EXPECT_FALSE(read_relayed(text)) << text;
    }
}

}  // namespace
