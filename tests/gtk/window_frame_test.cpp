// The main window's frame on a real X server: sizes and positions survive a save and a restore
// in physical pixels, and a destroyed window answers with errors instead of crashing.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gtk/main_loop.hpp"
#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/window_frame.hpp"
#include "windows/window_state.hpp"

namespace tarnwick::gtk {
namespace {

using testing::spin_until;
using testing::start_gtk;
GtkWindow* shown_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(as<GtkWindow>(window), 500, 400);
    gtk_widget_show(window);
    return as<GtkWindow>(window);
}

bool at(const GtkWindowFrame& frame, platform::FramePoint position, platform::FrameSize size) {
    return frame.outer_position().value_or(platform::FramePoint{}) == position &&
           frame.inner_size().value_or(platform::FrameSize{}) == size;
}

TEST(GtkFrame, SavedGeometryComesBackOnANewWindow) {
    ASSERT_TRUE(start_gtk());
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) == FALSE) GTEST_SKIP() << "positions need X11";
    GtkWindow* first = shown_window();
    GtkWindowFrame frame(first, nullptr);
    const auto monitors = frame.monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_FALSE(monitors->empty());
    EXPECT_GT(monitors->front().width, 0u);

    // Above the 900 x 600 minimum that a restore sets on screens this large.
    ASSERT_TRUE(frame.set_inner_size({1000, 700}).has_value());
    ASSERT_TRUE(frame.set_outer_position({120, 90}).has_value());
    ASSERT_TRUE(spin_until([&] { return at(frame, {120, 90}, {1000, 700}); }));

    const std::string dir = (std::filesystem::temp_directory_path() / "tarnwick-frame-test").string();
    std::filesystem::remove_all(dir);
    window_state::save(frame, dir);
    ASSERT_TRUE(std::filesystem::exists(dir + "/window.json"));

    GtkWindow* second = shown_window();
    GtkWindowFrame again(second, nullptr);
    window_state::restore(again, dir);
    EXPECT_TRUE(spin_until([&] { return at(again, {120, 90}, {1000, 700}); }))
        << again.outer_position().value_or(platform::FramePoint{}).x;
    std::filesystem::remove_all(dir);

    gtk_widget_destroy(as<GtkWidget>(first));
    EXPECT_FALSE(frame.inner_size().has_value());
    EXPECT_FALSE(frame.maximize().has_value());
    EXPECT_FALSE(again.start_drag().has_value()) << "no press to drag with";
    gtk_widget_destroy(as<GtkWidget>(second));
}

}  // namespace
}  // namespace tarnwick::gtk
