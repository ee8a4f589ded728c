#include <gtest/gtest.h>

#include <string>

#include "bridge/main_document.hpp"
#include "bridge/page_scripts.hpp"
#include "foundation/dialogs.hpp"
#include "startup/main_webview.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick {
namespace {

using bridge_fixture::app_url;

class MainDocumentTest : public ::testing::Test {
protected:
    MainDocumentTest() : main(shell.main("about:blank")) {}

    struct Snapshot {
        std::string id;
        bool connected;
    };
    Snapshot snapshot() {
        auto activity = shell.app.state<ShellState>().activity.lock();
        return {activity->document_session_id, activity->connected};
    }

    bridge_fixture::Shell shell;
    fake::FakeWindow& main;
};

TEST_F(MainDocumentTest, OnlyApplicationLoadsStartAndConnectDocuments) {
    const Snapshot initial = snapshot();
    const std::string other_origins[] = {"about:blank", "https://other.example.test/dashboard",
                                         "http" + app_url("/dashboard").substr(5), "data:text/html,x", "not a url"};
    for (const auto& url : other_origins) {
        main_page_load(shell.app, url, false);
        main_page_load(shell.app, url, true);
        EXPECT_EQ(snapshot().id, initial.id) << url;
        EXPECT_FALSE(snapshot().connected) << url;
    }
    EXPECT_TRUE(main.view.scripts.empty());

    // A start renews the id and leaves the document unconnected; the finish connects it and
    // hands over the handle with that id.
    main_page_load(shell.app, app_url("/dashboard"), false);
    const Snapshot started = snapshot();
    EXPECT_NE(started.id, initial.id);
    EXPECT_FALSE(started.connected);
    EXPECT_TRUE(main.view.scripts.empty());
    main_page_load(shell.app, app_url("/dashboard"), true);
    EXPECT_TRUE(snapshot().connected);
    ASSERT_EQ(main.view.scripts.size(), 1u);
    EXPECT_EQ(main.view.scripts[0], context_script("linux", started.id));

    // A reload: a new start drops the connection and the old document's report.
    shell.app.state<ShellState>().activity.lock()->last_activity = lifecycle::Activity{};
    main_page_load(shell.app, app_url("/dashboard/quotes"), false);
    const Snapshot reloaded = snapshot();
    EXPECT_NE(reloaded.id, started.id);
    EXPECT_FALSE(reloaded.connected);
    EXPECT_FALSE(shell.app.state<ShellState>().activity.lock()->last_activity);

    // A finish the shell never saw start connects again with the id unchanged.
    main_page_load(shell.app, app_url("/dashboard/quotes"), true);
    main_page_load(shell.app, app_url("/dashboard/quotes#x"), true);
    EXPECT_EQ(snapshot().id, reloaded.id);
    ASSERT_EQ(main.view.scripts.size(), 3u);
    EXPECT_EQ(main.view.scripts[2], context_script("linux", reloaded.id));
}

TEST_F(MainDocumentTest, APoisonedLifecycleLockIgnoresPageLoads) {
    const Snapshot initial = snapshot();
    shell.app.state<ShellState>().activity.poison_for_testing();
    main_page_load(shell.app, app_url("/dashboard"), false);
    main_page_load(shell.app, app_url("/dashboard"), true);
    EXPECT_EQ(snapshot().id, initial.id);
    EXPECT_FALSE(snapshot().connected);
    EXPECT_TRUE(main.view.scripts.empty());
}

TEST_F(MainDocumentTest, SetupInstallsTheGateBeforeSendingTheWindowHome) {
    main_webview_setup(shell.app);
    EXPECT_TRUE(main.view.message_handler);
    EXPECT_TRUE(main.view.navigation_filter && main.view.process_lost);
    // The load comes from a thread of its own, posted to the main thread.
    ASSERT_TRUE(bridge_fixture::pump_until(shell.desktop, [&] { return !main.view.loads.empty(); }));
    EXPECT_EQ(main.view.loads, std::vector<std::string>{config::home_url()});
    EXPECT_TRUE(shell.desktop.boxes.empty());
}

TEST(MainDocumentSetup, AFailedInstallKeepsTheBlankPageAndSaysSoOnce) {
    for (const bool gate_fails : {true, false}) {
        SCOPED_TRACE(gate_fails ? "message gate" : "navigation filter");
        bridge_fixture::Shell shell;
        fake::FakeWindow& main = shell.main("about:blank");
        main.view.fail_message_handler = gate_fails;
        main.view.fail_navigation_filter = !gate_fails;
        main_webview_setup(shell.app);
        shell.desktop.run_pending();
        ASSERT_EQ(shell.desktop.boxes.size(), 1u);
        EXPECT_EQ(shell.desktop.boxes[0].box.title, "Tarnwick");
        EXPECT_EQ(shell.desktop.boxes[0].box.text,
                  "The main-frame navigation policy could not be installed. Hosted content has not been loaded.");
        EXPECT_TRUE(main.view.loads.empty());
        EXPECT_EQ(main.view.url(), "about:blank");
    }
}

// The backstop: a top-frame document that committed past every stage of the navigation policy.
TEST_F(MainDocumentTest, OnlyApplicationDocumentsAndTheBlankStartMayCommit) {
    EXPECT_TRUE(main_document_committed(shell.app, "about:blank"));
    EXPECT_TRUE(main_document_committed(shell.app, app_url("/dashboard")));
    main_page_load(shell.app, app_url("/dashboard"), false);
    main_page_load(shell.app, app_url("/dashboard"), true);
    EXPECT_TRUE(main_document_committed(shell.app, "blob:" + app_url("/6f1c")));
    EXPECT_TRUE(main_document_committed(shell.app, app_url("/dashboard/quotes")));

    const std::string intruders[] = {
        "about:blank",      "about:blank#x", "about:blank?x", "about:srcdoc", "https://other.example.test/",
        "data:text/html,x", "not a url"};
    for (const auto& url : intruders) {
        // A new application page (a lost document stays lost until one starts).
        main_page_load(shell.app, app_url("/dashboard"), false);
        main_page_load(shell.app, app_url("/dashboard"), true);
        shell.app.state<ShellState>().activity.lock()->last_activity = lifecycle::Activity{};
        const Snapshot before = snapshot();
        ASSERT_TRUE(before.connected);
        EXPECT_FALSE(main_document_committed(shell.app, url)) << url;
        // The document it replaced is gone: its reports no longer count and it is not connected.
        const Snapshot after = snapshot();
        EXPECT_NE(after.id, before.id) << url;
        EXPECT_FALSE(after.connected) << url;
        EXPECT_FALSE(shell.app.state<ShellState>().activity.lock()->last_activity) << url;
    }

    // With the lifecycle lock poisoned the blank page is refused too (nothing can say it is the start).
    bridge_fixture::Shell poisoned;
    (void)poisoned.main("about:blank");
    poisoned.app.state<ShellState>().activity.poison_for_testing();
    EXPECT_FALSE(main_document_committed(poisoned.app, "about:blank"));
    EXPECT_TRUE(main_document_committed(poisoned.app, app_url("/dashboard")));
}

// Rules that are still compiling hold the home navigation back; rules that never come into force
// count as a failed install.
TEST(MainDocumentSetup, NavigationRulesMustBeInForceBeforeTheWindowGoesHome) {
    for (const bool in_force : {true, false}) {
        SCOPED_TRACE(in_force ? "rules compiled" : "rules failed to compile");
        bridge_fixture::Shell shell;
        fake::FakeWindow& main = shell.main("about:blank");
        main.view.rules_in_force.reset();
        main_webview_setup(shell.app);
        shell.desktop.run_pending();
        EXPECT_TRUE(main.view.loads.empty());
        EXPECT_TRUE(shell.desktop.boxes.empty());
        ASSERT_EQ(main.view.navigation_waiting.size(), 1u);
        main.view.navigation_waiting[0](in_force);
        if (in_force) {
            ASSERT_TRUE(bridge_fixture::pump_until(shell.desktop, [&] { return !main.view.loads.empty(); }));
            EXPECT_EQ(main.view.loads, std::vector<std::string>{config::home_url()});
            EXPECT_TRUE(shell.desktop.boxes.empty());
        } else {
            shell.desktop.run_pending();
            ASSERT_EQ(shell.desktop.boxes.size(), 1u);
            EXPECT_EQ(shell.desktop.boxes[0].box.text, std::string(kHostedContentNotLoaded));
            EXPECT_TRUE(main.view.loads.empty());
        }
    }
}

}  // namespace
}  // namespace tarnwick
