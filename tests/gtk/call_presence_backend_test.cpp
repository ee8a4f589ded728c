// The Linux halves of call presence: the key-file user defaults, the urgency hint and the
// process activity token. The urgency test needs a display (the e2e harness gives one).
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/gtk/keyfile_defaults.hpp"
#include "platform/gtk/process_activity.hpp"
#include "platform/gtk/urgency_attention.hpp"

namespace tarnwick::gtk {
namespace {

constexpr const char* kKey = "TarnwickCommsIncomingNotifications";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void spill(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class KeyFileDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_dir_make_tmp creates a fresh, uniquely named folder, but the "app" folder inside it is
        // never created here, so each test sees KeyFileUserDefaults make that folder itself and
        // can check the mode it was given.
        OwnedText made = OwnedText::adopt(g_dir_make_tmp("tarnwick-defaults-XXXXXX", nullptr));
        ASSERT_TRUE(made);
        root = made.get();
        directory = root + "/app";
    }
    // Removes the only two file names the tests can leave behind, then the folders innermost
    // first, because g_rmdir only removes empty directories; results are ignored since a test may
    // stop before any of them exist.
    void TearDown() override {
        for (const char* name : {"/user-defaults.ini", "/user-defaults.ini.unreadable"}) {
            (void)g_remove((directory + name).c_str());
        }
        (void)g_rmdir(directory.c_str());
        (void)g_rmdir(root.c_str());
    }
    std::string root;
    std::string directory;
};

// A fresh folder with no file yet: reading gives false, and the first write must create both the
// folder and the file.
TEST_F(KeyFileDefaultsTest, StoresTheSwitchInAPrivateFolder) {
    KeyFileUserDefaults defaults(directory);
    EXPECT_FALSE(defaults.get_bool(kKey)) << "nothing stored reads as off";
    ASSERT_TRUE(defaults.set_bool(kKey, true));
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // Only the permission bits are compared, so the folder must be readable, writable and
    // searchable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The exact bytes are compared, so the group name, the key order and the trailing newline are
    // all part of what this test pins down.
    EXPECT_EQ(slurp(defaults.path()), "[Tarnwick]\nTarnwickCommsIncomingNotifications=true\n");
    // A second instance built on the same folder has to read the value back from disk, which shows
    // the write was not just kept in memory.
    EXPECT_TRUE(KeyFileUserDefaults(directory).get_bool(kKey));
    ASSERT_TRUE(defaults.set_bool(kKey, false));
    EXPECT_FALSE(defaults.get_bool(kKey));
}

TEST_F(KeyFileDefaultsTest, AMalformedOrOversizedFileReadsAsOffAndIsKeptAside) {
    KeyFileUserDefaults defaults(directory);
    ASSERT_TRUE(defaults.set_bool(kKey, true));
    const std::string broken = "[Tarnwick]\nTarnwickCommsIncomingNotifications=true\nnot an entry\n";
    // The last line has no '=' and so makes the whole file unparseable, even though the wanted key
    // is present above it.
    spill(defaults.path(), broken);
    EXPECT_FALSE(defaults.get_bool(kKey));
    // Writing after a failed read has to set the unreadable file aside under the ".unreadable"
    // suffix and then write a fresh, valid file.
    ASSERT_TRUE(defaults.set_bool(kKey, true));
    EXPECT_TRUE(defaults.get_bool(kKey));
    EXPECT_EQ(slurp(defaults.path() + ".unreadable"), broken) << "what could not be read is not lost";

    // This file parses, and the key in it is true, but the 70000-byte pad makes it oversized; it
    // must still read as off.
    spill(defaults.path(),
          "[Tarnwick]\nTarnwickCommsIncomingNotifications=true\nPad=" + std::string(70000, 'x') + "\n");
    EXPECT_FALSE(defaults.get_bool(kKey));
}

TEST_F(KeyFileDefaultsTest, OtherEntriesSurviveAWrite) {
    KeyFileUserDefaults defaults(directory);
    ASSERT_TRUE(defaults.set_bool(kKey, false));
    // Replaces the file with a different entry and no switch, so the next write has to add the key
    // after what is already there.
    spill(defaults.path(), "[Tarnwick]\nOther=kept\n");
    ASSERT_TRUE(defaults.set_bool(kKey, true));
    EXPECT_EQ(slurp(defaults.path()), "[Tarnwick]\nOther=kept\nTarnwickCommsIncomingNotifications=true\n");
}

TEST(HeldProcessActivity, HoldsOneTokenAsGiven) {
    HeldProcessActivity activity;
    EXPECT_FALSE(activity.active());
    // The reason text is expected back unchanged in the held token.
    activity.begin("Tarnwick communications call");
    ASSERT_TRUE(activity.token());
    EXPECT_EQ(activity.token()->reason, "Tarnwick communications call");
    activity.end();
    EXPECT_FALSE(activity.active());
}

TEST(UrgencyAttention, SetsAndClearsTheHintOnTheMainWindow) {
    // Without a display GTK cannot start, so the test is skipped rather than failed.
    if (gtk_init_check(nullptr, nullptr) == FALSE) GTEST_SKIP() << "no display";
    // The thread that owns the default main context is the main thread, as with the desktop.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* main = as<GtkWindow>(window);
    {
        // The provider is asked for the main window each time it is needed; the window is never
        // shown or focused, so the application counts as inactive.
        UrgencyAttention attention([main]() { return main; });
        EXPECT_FALSE(attention.application_active());
        const auto first = attention.request();
        EXPECT_TRUE(gtk_window_get_urgency_hint(main));
        // An id one hundred past the one just issued belongs to no request, so the hint must stay
        // on.
        attention.cancel(first + 100);
        EXPECT_TRUE(gtk_window_get_urgency_hint(main)) << "another request's cancel leaves the hint";
        attention.cancel(first);
        EXPECT_FALSE(gtk_window_get_urgency_hint(main));

        const auto second = attention.request();
        EXPECT_NE(second, first);
        // A focus-in event is built by hand and emitted straight on the widget, so the test does
        // not depend on a window manager granting focus.
        GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
        focus->focus_change.in = TRUE;
        focus->focus_change.window = nullptr;
        gboolean handled = FALSE;
        g_signal_emit_by_name(window, "focus-in-event", focus, &handled);
        gdk_event_free(focus);
        EXPECT_FALSE(gtk_window_get_urgency_hint(main)) << "focusing the window ends the hint";
        attention.cancel(second);
    }
    // A provider that returns no window: request() must simply have nothing to mark.
    UrgencyAttention none([]() -> GtkWindow* { return nullptr; });
    (void)none.request();  // no main window: nothing to mark, nothing breaks
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tarnwick::gtk
