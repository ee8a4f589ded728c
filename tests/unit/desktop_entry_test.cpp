// Which login entry counts as "Open at Login" being on: only one that starts this program at
// login as the shell's own entry does.
#include "platform/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::platform::desktop_entry {
namespace {

// The path holds a space, so every Exec comparison below runs on a path that is not one bare word.
constexpr std::string_view kProgram = "/opt/Tarnwick App/bin/tarnwick";

// value() throws when entry() yields nothing, so any test that builds the shell's own entry fails
// outright if it cannot be made.
std::string own_entry() { return entry(Kind::login, kProgram).value(); }

// Replaces the first match of from with to, and appends to when from is absent: replacing "B" in
// "AB" with "C" gives "AC", while replacing "D" gives "ABC".
std::string with(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return text + to;
    return text.replace(at, from.size(), to);
}

TEST(LoginEntry, OnlyTheShellsOwnEnabledEntryCounts) {
    EXPECT_TRUE(login_entry_starts(own_entry(), kProgram));
    EXPECT_TRUE(login_entry_starts("# written by hand\n" + own_entry(), kProgram)) << "comments are fine";
    // An entry without the enabled key still counts, so a missing key is read as enabled.
    EXPECT_TRUE(login_entry_starts(with(own_entry(), "X-GNOME-Autostart-enabled=true\n", ""), kProgram));

    struct Case {
        const char* what;
        std::string text;
    };
    // Built by the same exec_value call as the own entry's line, so the replacements below find it
    // verbatim; the shell's own Exec carries --hidden.
    const std::string exec = "Exec=" + exec_value(kProgram, {"--hidden"}).value() + "\n";
    const std::vector<Case> refused = {
        {"empty", ""},
        {"no group", with(own_entry(), "[Desktop Entry]\n", "")},
        {"another program", with(own_entry(), exec, "Exec=/usr/bin/true --hidden\n")},
        {"not hidden at start", with(own_entry(), exec, "Exec=" + exec_value(kProgram, {}).value() + "\n")},
        {"another type", with(own_entry(), "Type=Application", "Type=Link")},
        {"hidden", own_entry() + "Hidden=true\n"},
        {"switched off", with(own_entry(), "X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false")},
        {"a repeated key", own_entry() + exec},
        {"not text", own_entry() + "Comment=\xff\n"},
        {"over the limit", own_entry() + "#" + std::string(kMaxEntryBytes, 'x') + "\n"},
    };
    for (const auto& c : refused) EXPECT_FALSE(login_entry_starts(c.text, kProgram)) << c.what;
    // The entry must name exactly the given program path, and an empty path matches nothing.
    EXPECT_FALSE(login_entry_starts(own_entry(), "/usr/bin/tarnwick")) << "another copy's entry";
    EXPECT_FALSE(login_entry_starts(own_entry(), "")) << "no program path known";
}

}  // namespace
}  // namespace tarnwick::platform::desktop_entry
