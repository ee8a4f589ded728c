// Start-up hands the call leases the desktop's own facilities: with nothing but configure() and
// the setup step's notification set-up, a reported call reaches the desktop's activity token,
// attention request and notification service, the notification's click brings the main window
// forward, and the loss of the web process ends all three.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge/main_document.hpp"
#include "bridge/report_activity.hpp"
#include "core/uuid.hpp"
#include "presence/attention.hpp"
#include "presence/background.hpp"
#include "presence/notifications.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick {
namespace {

// With only the shell's start-up, each state already holds the desktop's own fake. Attention is
// registered for the window labelled main, the notification service under the app's name, and both
// the show-main and menu-refresh hooks are set.
TEST(CallPresenceWiring, ConfigureGivesEachLeaseTheDesktopsFacility) {
    bridge_fixture::Shell shell;
    App& app = shell.app;
    fake::FakeDesktop& desktop = shell.desktop;

    EXPECT_EQ(app.state<background::BackgroundState>().process, desktop.process_fake);
    EXPECT_EQ(app.state<attention::AttentionState>().attention, desktop.attention_fake);
    EXPECT_EQ(desktop.attention_labels, std::vector<std::string>{"main"});
    const auto& notices = app.state<notifications::NotificationState>();
    EXPECT_EQ(notices.center, desktop.center_fake);
    EXPECT_EQ(desktop.notification_names, std::vector<std::string>{"Tarnwick"});
    EXPECT_EQ(notices.defaults, desktop.defaults_fake);
    EXPECT_EQ(notices.texts.notifications_refusal_text, platform::texts().notifications_refusal_text);
    EXPECT_TRUE(notices.show_main);
    EXPECT_TRUE(notices.menu_refresh);
}

class WiredCall : public ::testing::Test {
protected:
    // The stored opt-in is true and the main window is unfocused, so a notice is not suppressed.
    // setup is followed by a granted status answer, and a page start and finish then gives a
    // connected document before any report.
    void SetUp() override {
        shell.desktop.defaults_fake->values[std::string(notifications::kPreferenceKey)] = true;
        main = &shell.main(bridge_fixture::app_url("/dashboard"));
        main->focused = false;  // the user works in another application
        notifications::platform::setup(app());
        ASSERT_TRUE(shell.desktop.center_fake->answer_status(true));
        main_page_load(app(), main->view.url_, false);
        main_page_load(app(), main->view.url_, true);
        settle();
        auto activity = app().state<ShellState>().activity.lock();
        document = activity->document_session_id;
    }

    App& app() { return shell.app; }
    int settle() { return shell.desktop.run_pending(); }

    void report(bool call, const std::string& token) {
        json::Value busy = json::Value::array();
        if (call) busy.push_back("call");
        json::Value body{{"protocolVersion", 1u}, {"documentSessionId", document}, {"sequence", ++sequence},
                         {"ready", true},         {"knowledge", "known"},          {"busyReasons", busy}};
        // An empty token means the report carries no token field at all.
        if (!token.empty()) body["incomingCallToken"] = token;
        shell.clock.advance(std::chrono::milliseconds(100));  // clear of the rate limit
        const auto accepted = report_activity(app(), *main, json::Value{{"report", body}});
        ASSERT_TRUE(accepted) << accepted.error();
        settle();
    }

    bridge_fixture::Shell shell;
    fake::FakeWindow* main = nullptr;
    std::string document;
    std::uint64_t sequence = 0;
};

// A reported call starts background activity, one attention request and one notice. Clicking the
// notice's open action shows, unminimises and focuses the main window in that order. A report with
// no call then ends all three effects.
TEST_F(WiredCall, ACallReachesTheDesktopAndItsClickBringsTheMainWindowForward) {
    auto& desktop = shell.desktop;
    report(true, uuid::v4());
    EXPECT_TRUE(desktop.process_fake->active());
    EXPECT_EQ(desktop.attention_fake->outstanding.size(), 1u);
    ASSERT_EQ(desktop.center_fake->added.size(), 1u);
    const auto& posted = desktop.center_fake->added[0];
    EXPECT_EQ(posted.title, "Tarnwick");
    EXPECT_EQ(posted.body, "Incoming call. Open Tarnwick to respond.");
    EXPECT_EQ(posted.action_title, "Open Tarnwick");
    ASSERT_TRUE(desktop.center_fake->complete());
    settle();

    main->calls.clear();
    // The click uses the identifier the service was given, so the lease recognises it as the
    // current notice.
    desktop.center_fake->act(std::string(notifications::kOpenAction), posted.identifier);
    settle();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));

    report(false, "");
    EXPECT_FALSE(desktop.process_fake->active());
    EXPECT_TRUE(desktop.attention_fake->outstanding.empty());
    EXPECT_TRUE(desktop.center_fake->shown().empty());
}

// After a call is fully posted and shown, clearing the process-loss handle ends the background
// activity, the attention request and the shown notification.
TEST_F(WiredCall, LosingTheWebProcessEndsAllThreeEffects) {
    auto& desktop = shell.desktop;
    report(true, uuid::v4());
    ASSERT_TRUE(desktop.center_fake->complete());
    settle();
    ASSERT_TRUE(desktop.process_fake->active());
    ASSERT_EQ(desktop.center_fake->shown().size(), 1u);

    // The handle the main webview's set-up gives the navigation filter.
    attention::process_loss_handle(app()).clear();
    settle();
    EXPECT_FALSE(desktop.process_fake->active());
    EXPECT_TRUE(desktop.attention_fake->outstanding.empty());
    EXPECT_TRUE(desktop.center_fake->shown().empty());
}

}  // namespace
}  // namespace tarnwick
