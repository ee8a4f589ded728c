#include <gtest/gtest.h>

#include <string>

#include "platform/relayed_message.hpp"

namespace {

using tarnwick::platform::read_relayed;
using namespace std::string_literals;

TEST(RelayedMessage, ReadsTheFiveFieldsAndTheWholeBody) {
    // The body keeps its own line feeds and a U+0000: only the first five line feeds end fields.
    const std::string body = "{\"cmd\":\"a\"}\nsecond line\n\0tail"s;
    const auto read = read_relayed("k3y\naux-1\n42\nhttps://h.test:8443\nhttps://h.test:8443/p?q\n" + body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message.invoke_key, "k3y");
    EXPECT_EQ(read->label, "aux-1");
    EXPECT_EQ(read->message.body_utf16_units, 42u);
    EXPECT_EQ(read->message.origin, "https://h.test:8443");
    EXPECT_EQ(read->message.frame_url, "https://h.test:8443/p?q");
    EXPECT_EQ(read->message.body, body);
    EXPECT_FALSE(read->message.main_frame) << "the backend, not the text, says which frame sent it";

    const auto empty = read_relayed("k\nmain\n0\nnull\nabout:blank\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message.body, "");
}

TEST(RelayedMessage, RefusesAnyOtherForm) {
    const std::string tail = "\nhttps://h.test\nhttps://h.test/\n{}";
    for (const std::string& text : {
             ""s,
             "k\nmain\n2\nhttps://h.test\nhttps://h.test/"s,  // four fields, no body separator
             "k\n\n2" + tail,                                 // no window named
             "k\nmain\n" + tail,                              // no length
             "k\nmain\n02" + tail, "k\nmain\n-2" + tail, "k\nmain\n2 " + tail, "k\nmain\n1e3" + tail,
             "k\nmain\n1234567890" + tail,  // more digits than any channel length
         }) {
        EXPECT_FALSE(read_relayed(text)) << text;
    }
}

}  // namespace
