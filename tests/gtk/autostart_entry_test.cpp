// The launch-at-login entry as a desktop session reads it: named and drawn like the launcher,
// and only written for a program path that an entry can carry.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/autostart.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {
namespace {

TEST(GtkAutostartEntry, ReadsAsTheLauncherDoesAndRefusesPathsThatAreNotText) {
    const std::string path = "/opt/caf\xc3\xa9 & co/tarnwick";
    const auto entry = autostart_entry(path);
    ASSERT_TRUE(entry.has_value());
    auto file = Owned<GKeyFile>::adopt(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_data(file.get(), entry->data(), entry->size(), G_KEY_FILE_NONE, nullptr));
    const auto text = [&](const char* key) {
        OwnedText value = OwnedText::adopt(g_key_file_get_string(file.get(), "Desktop Entry", key, nullptr));
        return value ? std::string(value.get()) : std::string("<unreadable>");
    };
    EXPECT_EQ(text("Name"), "Tarnwick App");
    EXPECT_EQ(text("Icon"), "tarnwick");
    EXPECT_EQ(text("Exec"), "\"/opt/caf\xc3\xa9 & co/tarnwick\" --hidden");

    EXPECT_FALSE(autostart_exec("/opt/caf\xe9/tarnwick").has_value());
    EXPECT_FALSE(autostart_entry("/opt/\xc3/tarnwick").has_value());
}

}  // namespace
}  // namespace tarnwick::gtk
