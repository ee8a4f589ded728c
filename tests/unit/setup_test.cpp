// The setup step on the fake desktop: the order in which it reaches the desktop, the main
// window it builds, the hidden start, and the webview hooks and home navigation that follow.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "bridge/page_scripts.hpp"
#include "core/thread.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "menus/tray_actions.hpp"
#include "startup/run.hpp"
#include "startup/setup.hpp"

namespace tarnwick {
namespace {

// Also writes down, in one list, the main thread's calls that setup makes in a fixed order.
class StepDesktop : public fake::FakeDesktop {
public:
    platform::AppMenu& app_menu() override {
        // The application menu is built through this once; later refreshes are not steps.
        if (!menu_seen) steps.emplace_back("menu");
        menu_seen = true;
        return FakeDesktop::app_menu();
    }
    bool post(std::function<void()> task) override {
        // Only the main thread's posts are steps of setup.
        if (is_main_thread()) steps.emplace_back("post");
        return FakeDesktop::post(std::move(task));
    }
    Result<std::shared_ptr<platform::Window>> create_main_window(const platform::MainWindowOptions& options) override {
        steps.emplace_back("main window");
        return FakeDesktop::create_main_window(options);
    }
    std::vector<std::string> steps;
    bool menu_seen = false;
};

struct Started {
    explicit Started(std::vector<std::string> args) : app(desktop, clock, std::move(args)) {}
    StepDesktop desktop;
    fake::ManualClock clock;
    App app;
    int code = -1;
};

// Runs the loop's start with the real setup step, as run() does. Setup leaves a start-up
// watchdog timer that reads the application handle when a test runs it, so the shell is kept
// for the rest of the process. The list itself is never destroyed: the leak check runs after
// static destructors, and a destroyed list would leave the shells unreachable.
Started& start(std::vector<std::string> args, bool fail_window = false) {
    static auto* const kept = new std::vector<Started*>;
    auto* shell = new Started(std::move(args));
    kept->push_back(shell);
    configure(shell->app);
    std::optional<Result<config::Context>> built;
    run_on_thread_and_wait(ThreadOptions{"context", kContextStackBytes, "no context thread"},
                           [&built]() { built.emplace(config::build_context()); });
    EXPECT_TRUE(built && *built);
    if (built && *built) shell->app.set_context(std::make_shared<const config::Context>(std::move(**built)));
    shell->desktop.fail_create_window = fail_window;
    App& app = shell->app;
    shell->code = shell->desktop.run([&app]() { return setup(app); },
                                     [&app](const platform::LoopEvent& event) { run_event(app, event); });
    return *shell;
}

void expect_main_window_settings(const platform::MainWindowOptions& options, bool visible, const StepDesktop& desktop) {
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.url, "about:blank");
    EXPECT_EQ(options.title, "Tarnwick");
    EXPECT_EQ(options.visible, visible);
    EXPECT_EQ(options.width, 1440);
    EXPECT_EQ(options.height, 900);
    EXPECT_EQ(options.min_width, 1024);
    EXPECT_EQ(options.min_height, 640);
    EXPECT_FALSE(options.inspector);
    EXPECT_EQ(options.data_store_id, (std::array<std::uint8_t, 16>{'T', 'a', 'r', 'n', 'w', 'i', 'c', 'k', 'D', 'e',
                                                                   's', 'k', 't', 'o', 'p', 0x04}));
    EXPECT_EQ(options.initialization_script, context_script(desktop.facts().platform, std::nullopt));
    const auto& h = options.handlers;
    EXPECT_TRUE(h.page_started && h.page_finished && h.close_requested && h.navigation && h.new_window &&
                h.permission && h.download_requested && h.download_finished);
}

// The hooks go on the main window's webview once the posted step runs; the home route's load is
// posted once they are in force.
void expect_hooks_then_home(StepDesktop& desktop) {
    desktop.run_pending();
    auto* main = desktop.fake_window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->view.message_handler);
    EXPECT_TRUE(main->view.navigation_filter);
    // The load may already have run with the hooks' step.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (main->view.loads.empty() && std::chrono::steady_clock::now() < deadline) {
        if (desktop.run_pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(main->view.loads, std::vector<std::string>{config::home_url()});
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST(Setup, MenuThenTheVisibleMainWindowThenItsHooksAndTheHomeRoute) {
    Started& shell = start({"tarnwick"});
    auto& desktop = shell.desktop;
    ASSERT_EQ(shell.code, 0) << (desktop.loop_log.empty() ? "" : desktop.loop_log.back());
    EXPECT_EQ(desktop.steps, (std::vector<std::string>{"menu", "main window", "post"}));
    ASSERT_EQ(desktop.main_window_options.size(), 1u);
    expect_main_window_settings(desktop.main_window_options[0], true, desktop);
    EXPECT_TRUE(desktop.fake_window("main")->visible);
    expect_hooks_then_home(desktop);

    // Keep-running is on by default: closing the window keeps the shell and asks nothing.
    EXPECT_FALSE(desktop.main_window_options[0].handlers.close_requested());
    desktop.run_pending();
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_TRUE(desktop.fake_window("main")->alive());

    // With keep-running off, closing asks for a guarded quit and keeps the window: with no page
    // connected yet, that is the quit box.
    *shell.app.state<tray::TrayState>().keep_running.lock() = false;
    EXPECT_FALSE(desktop.main_window_options[0].handlers.close_requested());
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, guarded::kQuitTitle);
    EXPECT_TRUE(desktop.fake_window("main")->alive());
}

TEST(Setup, AHiddenStartBuildsTheWindowInvisible) {
    Started& shell = start({"tarnwick", "--hidden"});
    auto& desktop = shell.desktop;
    ASSERT_EQ(shell.code, 0);
    EXPECT_EQ(desktop.steps, (std::vector<std::string>{"menu", "main window", "post"}));
    ASSERT_EQ(desktop.main_window_options.size(), 1u);
    expect_main_window_settings(desktop.main_window_options[0], false, desktop);
    EXPECT_FALSE(desktop.fake_window("main")->visible);
    expect_hooks_then_home(desktop);
    EXPECT_FALSE(desktop.fake_window("main")->visible) << "the home route loads without showing the window";
}

// The start-up watchdog is one 20 s main-loop timer: a page that never became ready brings up
// the support window over a visible main window, and leaves a hidden start alone.
TEST(Setup, TheStartupWatchdogOpensSupportAfterTwentySecondsOnlyOverAVisibleWindow) {
    for (const bool hidden : {false, true}) {
        Started& shell = hidden ? start({"tarnwick", "--hidden"}) : start({"tarnwick"});
        auto& desktop = shell.desktop;
        ASSERT_EQ(shell.code, 0);
        desktop.run_pending();
        std::vector<std::function<void()>> watchdogs;
        for (auto& timer : desktop.delayed) {
            if (timer.delay == std::chrono::seconds(20)) watchdogs.push_back(std::move(timer.task));
        }
        ASSERT_EQ(watchdogs.size(), 1u) << "hidden " << hidden;
        EXPECT_EQ(desktop.window("support"), nullptr);
        watchdogs[0]();
        desktop.run_pending();
        EXPECT_EQ(desktop.window("support") != nullptr, !hidden) << "hidden " << hidden;
    }
}

TEST(Setup, AMainWindowThatCannotBeBuiltEndsSetupBeforeItsHooks) {
    Started& shell = start({"tarnwick"}, true);
    auto& desktop = shell.desktop;
    EXPECT_NE(shell.code, 0);
    EXPECT_EQ(desktop.loop_log, std::vector<std::string>{"setup-failed:The window could not be created."});
    EXPECT_EQ(desktop.steps, (std::vector<std::string>{"menu", "main window"}));
    EXPECT_EQ(desktop.pending(), 0u);
}

}  // namespace
}  // namespace tarnwick
