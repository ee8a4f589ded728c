// The main window's frame on a real X server: sizes and positions survive a save and a restore
// in physical pixels, and a destroyed window answers with errors instead of crashing.
#include <gtest/gtest.h>

// After gtest: X11's headers define macros (None, Bool) that clash with its templates.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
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
// A 500 by 400 toplevel, shown so it is realised. The caller destroys it.
GtkWindow* shown_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(as<GtkWindow>(window), 500, 400);
    gtk_widget_show(window);
    return as<GtkWindow>(window);
}

// A failed query compares as a default point or size, so it matches only when that default is what
// is expected.
bool at(const GtkWindowFrame& frame, platform::FramePoint position, platform::FrameSize size) {
    return frame.outer_position().value_or(platform::FramePoint{}) == position &&
           frame.inner_size().value_or(platform::FrameSize{}) == size;
}

TEST(GtkFrame, SavedGeometryComesBackOnANewWindow) {
    ASSERT_TRUE(start_gtk());
    // Outer positions are checked on X11 only; on any other display the test is skipped.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) == FALSE) GTEST_SKIP() << "positions need X11";
    GtkWindow* first = shown_window();
    GtkWindowFrame frame(first, nullptr);
    const auto monitors = frame.monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_FALSE(monitors->empty());
    EXPECT_GT(monitors->front().width, 0u);

    // Nothing would change: a window that is not maximised is not unmaximised, and without a
    // window manager that maximises nobody would act on the request.
    EXPECT_FALSE(frame.unmaximize().has_value());
    // Maximising fails only where the window manager lacks the maximise hint. Elsewhere the result
    // depends on the window manager, so it is not checked.
    if (gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                            gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) == FALSE) {
        EXPECT_FALSE(frame.maximize().has_value());
    }

    // Above the 900 x 600 minimum that a restore sets on screens this large.
    ASSERT_TRUE(frame.set_inner_size({1000, 700}).has_value());
    ASSERT_TRUE(frame.set_outer_position({120, 90}).has_value());
    // The X server applies the move and resize asynchronously, so the loop is spun until the frame
    // reports both.
    ASSERT_TRUE(spin_until([&] { return at(frame, {120, 90}, {1000, 700}); }));

    const std::string dir = (std::filesystem::temp_directory_path() / "tarnwick-frame-test").string();
    // The folder is removed first so that the restore can only read what this save wrote.
    std::filesystem::remove_all(dir);
    window_state::save(frame, dir);
    ASSERT_TRUE(std::filesystem::exists(dir + "/window.json"));

    GtkWindow* second = shown_window();
    GtkWindowFrame again(second, nullptr);
    window_state::restore(again, dir);
    EXPECT_TRUE(spin_until([&] {
        return at(again, {120, 90}, {1000, 700});
    })) << again.outer_position().value_or(platform::FramePoint{}).x;
    std::filesystem::remove_all(dir);

    gtk_widget_destroy(as<GtkWidget>(first));
    // Once its window is destroyed, the frame answers every query and request with an error.
    EXPECT_FALSE(frame.inner_size().has_value());
    EXPECT_FALSE(frame.maximize().has_value());
    EXPECT_FALSE(again.start_drag().has_value()) << "no press to drag with";
    gtk_widget_destroy(as<GtkWidget>(second));
}

TEST(GtkFrame, AFrameLargerThanTheWorkAreaIsFittedIntoIt) {
    struct Case {
        GdkRectangle frame;
        GdkRectangle area;
        FrameFit fit;
    };
    const GdkRectangle screen{0, 0, 1920, 1200};
    // In the first case the frame is 1930 by 1210 on a 1920 by 1200 screen, 10 over each way,
    // which the fit carries as 10, 10 with no shift. In the fourth case the frame ends at 800 +
    // 1450 = 2250, 330 past 1920, and at 600 + 950 = 1550, 350 past 1200, carried as -330 and
    // -350. In the last case the area starts at y 32 and is 1168 high, so the excess height is
    // 1210 - 1168 = 42 and the frame is shifted down by 32.
    for (const Case& c : {
             Case{{0, 0, 1930, 1210}, screen, {10, 10, 0, 0}},                // saved from a maximised window
             Case{{-5, -5, 1930, 1210}, screen, {10, 10, 5, 5}},              // and hanging over the corner
             Case{{333, 222, 1450, 950}, screen, {0, 0, 0, 0}},               // fits: left alone
             Case{{800, 600, 1450, 950}, screen, {0, 0, -330, -350}},         // moved back inside
             Case{{0, 0, 1930, 1210}, {0, 32, 1920, 1168}, {10, 42, 0, 32}},  // below a panel
         }) {
        EXPECT_EQ(fit_frame(c.frame, c.area), c.fit) << c.frame.x << "," << c.frame.y;
    }
}

TEST(GtkFrame, ADragStartsOnlyFromThePressStillHeld) {
    struct Case {
        guint button;
        guint held;
        bool expected;
    };
    // A press counts only when its own button mask is set; other bits such as Shift are ignored.
    // Buttons 0 and 6 are refused even with every mask bit set.
    for (const Case& c : {Case{1, GDK_BUTTON1_MASK, true}, Case{1, GDK_BUTTON3_MASK, false},
                          Case{3, GDK_BUTTON3_MASK | GDK_SHIFT_MASK, true}, Case{2, GDK_SHIFT_MASK, false},
                          Case{0, ~0u, false}, Case{6, ~0u, false}}) {
        EXPECT_EQ(press_held(c.button, static_cast<GdkModifierType>(c.held)), c.expected) << c.button;
    }

    ASSERT_TRUE(start_gtk());
    GtkWindow* window = shown_window();
    GtkWindowFrame frame(window, nullptr);
    // No button is down on the server: a press seen earlier has long been released.
    frame.remember_press({1, 40, 40, GDK_CURRENT_TIME});
    EXPECT_FALSE(frame.start_drag().has_value()) << "a released press moves nothing";
    frame.remember_press({1, 40, 40, GDK_CURRENT_TIME});
    // Forgetting button 3 is tried against a press of button 1, and then button 1 is forgotten
    // too. A drag afterwards must still fail.
    frame.forget_press(3);
    frame.forget_press(1);
    EXPECT_FALSE(frame.start_drag().has_value());
    gtk_widget_destroy(as<GtkWidget>(window));
}

struct TitleButtons {
    GtkWidget* close;
    GtkWidget* minimize;
    GtkWidget* maximize;
};

// The walk is depth-first through gtk_container_forall, which also reaches a container's internal
// children such as title buttons. The first widget with both the "titlebutton" and "close" classes
// is kept.
GtkWidget* find_close_button(GtkWidget* root) {
    GtkWidget* found = nullptr;
    struct Walk {
        static void visit(GtkWidget* widget, gpointer data) {
            auto** slot = static_cast<GtkWidget**>(data);
            GtkStyleContext* style = gtk_widget_get_style_context(widget);
            if (*slot == nullptr && gtk_style_context_has_class(style, "titlebutton") &&
                gtk_style_context_has_class(style, "close")) {
                *slot = widget;
            }
            if (GTK_IS_CONTAINER(widget)) gtk_container_forall(as<GtkContainer>(widget), &visit, data);
        }
    };
    Walk::visit(root, &found);
    return found;
}

TEST(GtkFrame, TheOverlayMovesOurHeaderBarOverTheContentAndBack) {
    ASSERT_TRUE(start_gtk());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(as<GtkWindow>(window), "Tarnwick");
    gtk_window_set_default_size(as<GtkWindow>(window), 800, 600);
    GtkWidget* content = gtk_label_new("page");
    gtk_container_add(as<GtkContainer>(window), content);
    gtk_widget_show(content);
    GtkWindowFrame frame(as<GtkWindow>(window), content);
    // The overlay style is refused until the frame has adopted a title bar of its own, and
    // adopting a second time is refused.
    EXPECT_FALSE(frame.set_title_bar(platform::TitleBarStyle::overlay).has_value()) << "no bar of our own yet";
    ASSERT_TRUE(frame.adopt_title_bar().has_value());
    EXPECT_FALSE(frame.adopt_title_bar().has_value());
    gtk_widget_show(window);
    GtkWidget* slot = gtk_window_get_titlebar(as<GtkWindow>(window));
    ASSERT_NE(slot, nullptr);
    // After adoption the window's child is an overlay holding the content.
    GtkWidget* overlay = gtk_bin_get_child(as<GtkBin>(window));
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
    EXPECT_EQ(gtk_widget_get_parent(content), overlay);
    // Button metrics exist only once the title bar is laid out, so the loop is spun until they do.
    ASSERT_TRUE(spin_until([&] { return frame.button_metrics().has_value(); }));
    // Placing buttons is refused while the bar is the standard one.
    EXPECT_FALSE(frame.place_buttons({46, 18, 38, 58, 16}).has_value()) << "only under the overlay";

    ASSERT_TRUE(frame.set_title_bar(platform::TitleBarStyle::overlay).has_value());
    ASSERT_TRUE(frame.set_title("").has_value());
    // With the overlay style the titlebar slot is hidden and the window buttons move over the
    // content.
    EXPECT_FALSE(gtk_widget_get_visible(slot));
    GtkWidget* close = find_close_button(overlay);
    ASSERT_NE(close, nullptr) << "the window buttons are over the content";
    // The test waits until the close button has a real size, since its position means nothing
    // before layout.
    ASSERT_TRUE(spin_until([&] {
        GtkAllocation box{};
        gtk_widget_get_allocation(close, &box);
        return box.height > 1;
    }));
    const auto metrics = frame.button_metrics();
    ASSERT_TRUE(metrics.has_value());
    EXPECT_GT(metrics->close_height, 0);
    EXPECT_GT(metrics->spacing, 0);
    // Wider apart than the theme sets them, and lower than GTK would centre them.
    const double spacing = metrics->spacing + 10;
    // Going by the checks below, close is placed at x 18, minimize at 18 + spacing, maximize at 18
    // + 2 × spacing, all at y 17. With a theme spacing of 6, for example, spacing is 16 and the
    // buttons sit at 18, 34 and 50.
    ASSERT_TRUE(frame.place_buttons({46, 18, 18 + spacing, 18 + 2 * spacing, 17}).has_value());
    TitleButtons placed{close, nullptr, nullptr};
    struct Walk {
        static void visit(GtkWidget* widget, gpointer data) {
            auto* into = static_cast<TitleButtons*>(data);
            GtkStyleContext* style = gtk_widget_get_style_context(widget);
            if (gtk_style_context_has_class(style, "titlebutton")) {
                if (gtk_style_context_has_class(style, "minimize")) into->minimize = widget;
                if (gtk_style_context_has_class(style, "maximize")) into->maximize = widget;
            }
            if (GTK_IS_CONTAINER(widget)) gtk_container_forall(as<GtkContainer>(widget), &visit, data);
        }
    };
    Walk::visit(overlay, &placed);
    ASSERT_NE(placed.minimize, nullptr);
    ASSERT_NE(placed.maximize, nullptr);
    const auto at = [&](GtkWidget* button, gint want_x, gint want_y) {
        gint x = 0;
        gint y = 0;
        return gtk_widget_translate_coordinates(button, overlay, 0, 0, &x, &y) != FALSE && x == want_x && y == want_y;
    };
    // lround turns the double spacing into the whole pixels that translated coordinates report.
    const auto s = static_cast<gint>(std::lround(spacing));
    EXPECT_TRUE(spin_until(
        [&] { return at(close, 18, 17) && at(placed.minimize, 18 + s, 17) && at(placed.maximize, 18 + 2 * s, 17); }));
    // Placing again changes nothing.
    ASSERT_TRUE(frame.place_buttons({46, 18, 18 + spacing, 18 + 2 * spacing, 17}).has_value());
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // The loop runs for 100 ms with no condition but the clock, so any relayout caused by the
    // repeated placement has a chance to show.
    spin_until([&] { return std::chrono::steady_clock::now() > settled; });
    EXPECT_TRUE(at(close, 18, 17) && at(placed.minimize, 18 + s, 17));

    // Returning to the standard style shows the slot again and moves the window buttons back into
    // it.
    ASSERT_TRUE(frame.set_title_bar(platform::TitleBarStyle::standard).has_value());
    EXPECT_TRUE(gtk_widget_get_visible(slot));
    EXPECT_EQ(find_close_button(overlay), nullptr);
    EXPECT_NE(find_close_button(slot), nullptr);
    gtk_widget_destroy(window);
    // Once the window is destroyed, switching the style is refused.
    EXPECT_FALSE(frame.set_title_bar(platform::TitleBarStyle::overlay).has_value());
}

}  // namespace
}  // namespace tarnwick::gtk
