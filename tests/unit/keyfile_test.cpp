/*
 * Checks the key-file reader and writer. read_bool looks up one key in one group and yields off
 * for an absent group or key, a false value or any malformed text. read, set and write round-trip
 * a file: set changes or appends single entries, and write normalises spacing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/keyfile.hpp"

namespace tarnwick {
namespace {

constexpr const char* kKey = "TarnwickCommsIncomingNotifications";

TEST(KeyFile, ReadsTheStoredSwitch) {
    EXPECT_TRUE(keyfile::read_bool("[Tarnwick]\nTarnwickCommsIncomingNotifications=true\n", "Tarnwick", kKey));
    // CRLF line ends, a leading comment, blank lines, indentation and spaces around "=" are all
    // tolerated, and "1" counts as true.
    EXPECT_TRUE(keyfile::read_bool("# kept by Tarnwick\r\n\r\n[Tarnwick]\r\n  TarnwickCommsIncomingNotifications = 1",
                                   "Tarnwick", kKey));
    EXPECT_FALSE(keyfile::read_bool("[Tarnwick]\nTarnwickCommsIncomingNotifications=false\n", "Tarnwick", kKey));
    EXPECT_FALSE(keyfile::read_bool("", "Tarnwick", kKey));
    EXPECT_FALSE(keyfile::read_bool("[Other]\nTarnwickCommsIncomingNotifications=true\n", "Tarnwick", kKey));
}

TEST(KeyFile, AnythingMalformedReadsAsOff) {
    // Most cases keep this valid on entry inside the group, so an off result shows that the whole
    // text was refused for the flaw the case adds, not that the key went unread.
    const std::string on = std::string(kKey) + "=true\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"entry before any group", on},
        {"broken group line", "[Tarnwick\n" + on},
        {"empty group name", "[]\n" + on},
        {"repeated group", "[Tarnwick]\n[Tarnwick]\n" + on},
        {"repeated key", "[Tarnwick]\n" + on + on},
        {"line without '='", "[Tarnwick]\n" + on + "garbage\n"},
        {"bad key", "[Tarnwick]\n" + on + "bad key=1\n"},
        {"control character", "[Tarnwick]\n" + on +
                                  "Other=a\x01"
                                  "b\n"},
        {"not UTF-8", "[Tarnwick]\n" + on + "Other=\xff\n"},
        {"oversized", "[Tarnwick]\n" + on + "Other=" + std::string(keyfile::kMaxBytes, 'x') + "\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(keyfile::read_bool(c.text, "Tarnwick", kKey)) << c.name;
}

TEST(KeyFile, SettingAKeyKeepsEverythingElseAndReadsBack) {
    auto file = keyfile::read("[Other]\na=1\n[Tarnwick]\nb = two words \n");
    ASSERT_TRUE(file);
    file->set("Tarnwick", kKey, "true");
    file->set("Other", "a", "2");
    const std::string text = keyfile::write(*file);
    // The written text drops the spaces around "=" and at the end of a value, puts one blank line
    // between groups, keeps group order and appends the new key at the end of its group.
    EXPECT_EQ(text, "[Other]\na=2\n\n[Tarnwick]\nb=two words\nTarnwickCommsIncomingNotifications=true\n");
    const auto again = keyfile::read(text);
    ASSERT_TRUE(again);
    // Comparing the reparsed file with the edited one shows that write loses nothing that read and
    // set produced.
    EXPECT_EQ(*again, *file);
}

}  // namespace
}  // namespace tarnwick
