// The status-bar icon, keep-running, chrome and geometry as start-up wires them: a shell
// configured on the fake desktop, its main window's close and frame events, the icon's items.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/hooks.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "menus/app_menu_ops.hpp"
#include "menus/keep_running_file.hpp"
#include "menus/tray.hpp"
#include "startup/run.hpp"
#include "unit/temp_dir.hpp"
#include "windows/chrome.hpp"
#include "windows/model/geometry.hpp"
#include "windows/window_state.hpp"

namespace tarnwick {
namespace {

using testing_files::TempDir;
using window_state::WindowEvent;

class WindowTrayWiringTest : public ::testing::Test {
protected:
    WindowTrayWiringTest() : app(desktop, clock) {
        desktop.config_dir = temp.file("config");
        configure(app);
        window = &desktop.add_window("main");
        frame = window->fake_frame;
    }

    [[nodiscard]] bool checked(const std::string& id) const { return desktop.fake_icon.item(id).value().checked; }

    TempDir temp;
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
    fake::FakeWindow* window = nullptr;
    std::shared_ptr<fake::FakeWindowFrame> frame;
};

TEST_F(WindowTrayWiringTest, TheIconsSwitchesReachTheStoredPreferenceAndTheClose) {
    tray::load(app);
    // The same handler as the application menu's, as the setup step installs it.
    std::shared_ptr<menu::MenuOps> ops = menu::app_menu_ops(app);
    ASSERT_TRUE(tray::install(app, [ops](const std::string& id) { menu::menu_event(*ops, id); }).has_value());
    EXPECT_EQ(desktop.fake_icon.id, "tarnwick");
    EXPECT_TRUE(checked("tray-keep-running"));

    // Keep-running with a tray host: the close hides the window after saving where it was.
    tray::main_window_event(app, WindowEvent::close_requested);
    EXPECT_FALSE(window->visible);
    EXPECT_TRUE(std::filesystem::exists(*desktop.config_dir + "/window.json"));

    desktop.fake_icon.handler("tray-open");
    desktop.run_pending();
    EXPECT_TRUE(window->visible);

    // Switched off from the icon: stored, the check mark goes, and the close asks the page.
    desktop.fake_icon.handler("tray-keep-running");
    EXPECT_FALSE(checked("tray-keep-running"));
    EXPECT_FALSE(tray::load_keep_running(desktop.config_dir));
    tray::main_window_event(app, WindowEvent::close_requested);
    desktop.run_pending();
    EXPECT_TRUE(window->visible) << "the guarded quit decides; the window stays meanwhile";
    EXPECT_FALSE(desktop.exit_requests.empty() && desktop.boxes.empty())
        << "the quit was asked for (at once or through the quit box)";

    // The next start reads the stored choice.
    *app.state<tray::TrayState>().keep_running.lock() = true;
    tray::load(app);
    EXPECT_FALSE(tray::keep_running(app));
}

TEST_F(WindowTrayWiringTest, WithoutATrayHostTheCloseAndTheHiddenStartMinimise) {
    desktop.fake_icon.host = false;
    tray::main_window_event(app, WindowEvent::close_requested);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(frame->minimized);

    App hidden(desktop, clock, {"--hidden"});
    hidden.manage<tray::TrayState>();
    tray::link(hidden);
    EXPECT_EQ(tray::start_mode(hidden), tray::StartMode::minimized);
    desktop.fake_icon.host = true;
    EXPECT_EQ(tray::start_mode(hidden), tray::StartMode::hidden);
    EXPECT_EQ(tray::start_mode(app), tray::StartMode::visible);
}

TEST_F(WindowTrayWiringTest, AQuitWhileTheWindowIsAwayKeepsTheFrameTheUserLastSaw) {
    const std::string file = *desktop.config_dir + "/window.json";
    const auto saved = [&] { return window_state::load_file(*desktop.config_dir).value_or(""); };

    // Hidden to the tray: the frame it had on screen is saved, then the desktop parks it.
    frame->position = {333, 222};
    frame->size = {1100, 700};
    tray::main_window_event(app, WindowEvent::close_requested);
    ASSERT_FALSE(window->visible);
    const std::string seen = saved();
    ASSERT_NE(seen.find("333"), std::string::npos) << seen;
    frame->position = {5, 5};
    save_geometry(app);  // a quit from the tray while hidden
    EXPECT_EQ(saved(), seen);
    tray::main_window_event(app, WindowEvent::close_requested);  // hiding again saves nothing either
    EXPECT_EQ(saved(), seen);

    // A hidden start never showed a frame: nothing is written over the previous file.
    std::filesystem::remove(file);
    save_geometry(app);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Minimised (no tray host): what was saved when it went down stays.
    window->visible = true;
    frame->minimized = true;
    save_geometry(app);
    EXPECT_FALSE(std::filesystem::exists(file));

    // On screen again: a quit saves where it is now.
    frame->minimized = false;
    frame->position = {40, 30};
    save_geometry(app);
    EXPECT_NE(saved().find("\"x\":40"), std::string::npos) << saved();
}

TEST_F(WindowTrayWiringTest, TheGuardedQuitsSaveRestoresAndTheOverlayReachTheMainFrame) {
    frame->position = {300, 200};
    frame->size = {1100, 700};
    save_geometry(app);  // the bridge's hook, as an approved quit calls it
    frame->position = {0, 0};
    frame->size = {1440, 900};
    window_state::restore(app);
    EXPECT_EQ(frame->position, (platform::FramePoint{300, 200}));
    EXPECT_EQ(frame->size, (platform::FrameSize{1100, 700}));

    chrome::set_overlay(app, true);
    EXPECT_EQ(frame->style, platform::TitleBarStyle::overlay);
    EXPECT_EQ(frame->title, "");
    // Resize and focus events place the buttons again while the overlay is on.
    desktop.delayed.clear();
    tray::main_window_event(app, WindowEvent::resized);
    desktop.run_pending();
    EXPECT_FALSE(frame->placements.empty());
    end_overlay(app);  // the page-start hook
    EXPECT_EQ(frame->style, platform::TitleBarStyle::standard);
    EXPECT_EQ(frame->title, "Tarnwick");
    const auto placed = frame->placements.size();
    tray::main_window_event(app, WindowEvent::focus_changed);
    desktop.run_pending();
    EXPECT_EQ(frame->placements.size(), placed);
}

}  // namespace
}  // namespace tarnwick
