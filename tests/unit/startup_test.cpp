/*
 * Tests the start-up wiring around App. It covers configure() registering each state once with the
 * page-call queue last, the ipc scheme's fixed refusal, the registry's death checks, and the exit
 * rule in ActivityState::decide_exit. It also covers the run loop's handling of exit and reopen
 * requests, the identity, capability and window checks on the compiled settings, and the start-up
 * watchdog's decision. report() builds an Activity from just its three fields for the exit cases.
 * RunLoopTest starts the fake loop with run_event as its event handler and adds a main window for
 * exits and reopens to act on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/show.hpp"
#include "model/shell_state.hpp"
#include "startup/run.hpp"
#include "startup/setup.hpp"

namespace tarnwick {
namespace {

using lifecycle::Activity;
using lifecycle::BusyReason;
using lifecycle::Knowledge;

// Fields other than these three keep their defaults.
Activity report(bool ready, Knowledge knowledge, std::vector<BusyReason> busy) {
    Activity a;
    a.ready = ready;
    a.knowledge = knowledge;
    a.busy_reasons = std::move(busy);
    return a;
}

TEST(Startup, RegistersEveryStateOnceThePageCallWorkerLastAndRefusesTheIpcScheme) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    configure(app);
    std::vector<std::string> names = app.registry().order();
    // The page-call queue runs calls that reach the other states: registered last, it is
    // destroyed first, so its queue is closed before any state a call uses goes. The others may
    // come in any order.
    ASSERT_FALSE(names.empty());
    // Sorting a copy then checks the whole set: the list has twelve names, so a missing or
    // repeated registration changes the comparison.
    EXPECT_EQ(names.back(), "tarnwick::platform_ipc::IpcJobs");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "tarnwick::ShellState",
                         "tarnwick::attention::AttentionState",
                         "tarnwick::background::BackgroundState",
                         "tarnwick::chrome::ChromeState",
                         "tarnwick::dialogs::DialogState",
                         "tarnwick::native_ui::NativeUi",
                         "tarnwick::notifications::NotificationState",
                         "tarnwick::platform_ipc::IpcJobs",
                         "tarnwick::printing::PrintState",
                         "tarnwick::tray::TrayState",
                         "tarnwick::updates::Facility",
                         "tarnwick::updates::UpdateState",
                     }));
    // Every ipc URI, whatever its host, path or query, gets the same 403 refusal in plain text. 46
    // is the body's length in bytes, and Cache-Control: no-store is its only header.
    ASSERT_EQ(desktop.schemes.count("ipc"), 1u);
    for (const char* uri : {"ipc://localhost/report_activity", "ipc://anything?x=1", "ipc:"}) {
        const auto response = desktop.schemes["ipc"](uri);
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.body, "Native IPC requires the WebKit message channel");
        EXPECT_EQ(response.body.size(), 46u);
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "no-store"}}));
    }
}

TEST(StartupDeathTest, MissingOrRepeatedStateIsAProgrammingError) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    // Asking for a state before manage() aborts with a message naming the type, and managing the
    // same type twice aborts too.
    EXPECT_DEATH((void)app.state<ShellState>(), "state\\(\\) called before manage\\(\\) for tarnwick::ShellState");
    app.manage<ShellState>();
    EXPECT_DEATH(app.manage<ShellState>(), "already managed");
}

TEST(ExitRule, AdmitsOnlyWhatWasApproved) {
    struct Case {
        const char* name;
        bool exit_allowed;
        bool quit_confirmed;
        std::optional<Activity> last;
        bool document_window;
        bool download;
        bool print;
        bool update;
        bool allowed;
    };
    const auto clean = report(true, Knowledge::known, {});
    // The table encodes one rule. Exit needs the approval flag. It also needs a ready, known
    // report with no busy reasons and no document window open. Quit confirmation waives the report
    // and window conditions, so unsaved work, a missing report and an open window are all
    // admitted. It never waives a reported call or a running download, print or update transfer.
    const Case cases[] = {
        {"nothing approved, never reported", false, false, std::nullopt, false, false, false, false, false},
        {"approved, settled report", true, false, clean, false, false, false, false, true},
        {"approved, no report yet", true, false, std::nullopt, false, false, false, false, false},
        {"approved, not ready", true, false, report(false, Knowledge::known, {}), false, false, false, false, false},
        {"approved, knowledge unknown", true, false, report(true, Knowledge::unknown, {}), false, false, false, false,
         false},
        {"approved, document window open", true, false, clean, true, false, false, false, false},
        {"approved, unsaved work", true, false, report(true, Knowledge::known, {BusyReason::unsaved_work}), false,
         false, false, false, false},
        {"confirmed, unsaved work", true, true, report(true, Knowledge::known, {BusyReason::unsaved_work}), false,
         false, false, false, true},
        {"confirmed, document window open", true, true, std::nullopt, true, false, false, false, true},
        {"confirmed, but a call is reported", true, true, report(true, Knowledge::known, {BusyReason::call}), false,
         false, false, false, false},
        {"approved, but a call is reported", true, false, report(true, Knowledge::known, {BusyReason::call}), false,
         false, false, false, false},
        {"confirmed, download running", true, true, clean, false, true, false, false, false},
        {"confirmed, print running", true, true, clean, false, false, true, false, false},
        {"confirmed, update transfer running", true, true, clean, false, false, false, true, false},
        {"confirmed without exit approval", false, true, clean, false, false, false, false, false},
    };
    // Each case starts from a fresh state with committed set, so a refusal is seen to reset it.
    // Both flags are cleared after every decision, whatever its outcome.
    for (const auto& c : cases) {
        lifecycle::ActivityState state;
        state.exit_allowed_for_testing() = c.exit_allowed;
        state.quit_confirmed_for_testing() = c.quit_confirmed;
        state.last_activity = c.last;
        if (c.document_window) state.auxiliary_windows.insert("aux-1");
        state.download_busy = c.download;
        state.print_busy = c.print;
        state.update_busy = c.update;
        state.committed = true;
        EXPECT_EQ(state.decide_exit(), c.allowed) << c.name;
        EXPECT_FALSE(state.exit_allowed_for_testing()) << c.name;
        EXPECT_FALSE(state.quit_confirmed_for_testing()) << c.name;
        EXPECT_EQ(state.committed, c.allowed) << c.name << ": a refused exit cancels the commit";
    }
}

// The approval is used up by one decision: the second call is refused although the report has not
// changed.
TEST(ExitRule, OneApprovalAdmitsOneExit) {
    lifecycle::ActivityState state;
    state.last_activity = report(true, Knowledge::known, {});
    state.exit_allowed_for_testing() = true;
    EXPECT_TRUE(state.decide_exit());
    EXPECT_FALSE(state.decide_exit());
}

class RunLoopTest : public ::testing::Test {
protected:
    // The loop is started with no setup step, only the event handler, and the main window is added
    // after the loop has started.
    RunLoopTest() : app(desktop, clock) {
        configure(app);
        (void)desktop.run(nullptr, [this](const platform::LoopEvent& e) { run_event(app, e); });
        desktop.add_window("main");
    }
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
};

// With nothing approved, the loop logs the exit as prevented and keeps running.
TEST_F(RunLoopTest, AnUnapprovedExitBecomesAGuardedQuit) {
    desktop.request_exit(0);
    EXPECT_EQ(desktop.loop_log.back(), "exit-requested:prevented");
    EXPECT_FALSE(desktop.loop_ended);
}

// Unlike decide_exit, which clears both flags, a poisoned lock refuses the exit and leaves the
// approval and the confirmation set.
TEST_F(RunLoopTest, APoisonedLifecycleLockRefusesTheExitAndTouchesNoFlag) {
    {
        auto activity = app.state<ShellState>().activity.lock();
        activity->exit_allowed_for_testing() = true;
        activity->quit_confirmed_for_testing() = true;
    }
    app.state<ShellState>().activity.poison_for_testing();
    desktop.request_exit(0);
    EXPECT_EQ(desktop.loop_log.back(), "exit-requested:prevented");
    auto activity = app.state<ShellState>().activity.lock();
    EXPECT_TRUE(activity->exit_allowed_for_testing());
    EXPECT_TRUE(activity->quit_confirmed_for_testing());
}

// With approval and a settled report, the loop logs ready, the allowed exit request, then exit
// with code 0.
TEST_F(RunLoopTest, AnApprovedExitEndsTheLoop) {
    {
        auto activity = app.state<ShellState>().activity.lock();
        activity->exit_allowed_for_testing() = true;
        activity->last_activity = report(true, Knowledge::known, {});
    }
    desktop.request_exit(0);
    EXPECT_TRUE(desktop.loop_ended);
    EXPECT_EQ(desktop.exit_code, 0);
    EXPECT_EQ(desktop.loop_log, (std::vector<std::string>{"ready", "exit-requested:allowed", "exit"}));
}

TEST(RunLoopDeathTest, AnApprovedExitRunsTheShellsCleanUp) {
    // The clean-up step says it has finished in the diagnostic log, and the log reads
    // TARNWICK_LOG once per process: the exit runs in a fresh process of this binary.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The thread-safe style runs the death test in a freshly started process of this binary. The
    // previous style is restored afterwards so other tests keep theirs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("TARNWICK_LOG", "1", 1);
            fake::FakeDesktop desktop;
            fake::ManualClock clock;
            App app(desktop, clock);
            configure(app);
            (void)desktop.run(nullptr, [&app](const platform::LoopEvent& e) { run_event(app, e); });
            desktop.add_window("main");
            {
                auto activity = app.state<ShellState>().activity.lock();
                activity->exit_allowed_for_testing() = true;
                activity->last_activity = report(true, Knowledge::known, {});
            }
            desktop.request_exit(0);
            std::fflush(nullptr);
            std::_Exit(desktop.loop_ended ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^tarnwick: exit clean-up finished\n$");
    // The regex requires standard error to hold exactly the clean-up line. _Exit after the flush
    // skips static destructors, so nothing else is written after it.
    GTEST_FLAG_SET(death_test_style, style);
}

// A reopen of a hidden window, and a second launch even with --hidden, both lead to show,
// unminimize and set_focus in that order.
TEST_F(RunLoopTest, ReopenAndASecondLaunchBringTheMainWindowForward) {
    auto* main = desktop.fake_window("main");
    main->visible = false;
    desktop.fire(platform::LoopEventKind::Reopen);
    desktop.run_pending();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    main->calls.clear();
    desktop.second_launch({"--hidden"});
    desktop.run_pending();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_TRUE(main->visible);
    // Without a main window there is nothing to show, and nothing fails.
    desktop.remove_window("main");
    // With no main window, show() and the tasks it posts complete without error.
    show(app);
    desktop.run_pending();
}

TEST(StartupChecks, Identity) {
    // Only the exact join of identifier and channel with a dot is accepted. Another channel, no
    // channel, a trailing space, different case and an empty string all get the same error.
    EXPECT_TRUE(check_identity("io.tarnwick.desktop", "pilot", "io.tarnwick.desktop.pilot"));
    for (const char* identifier : {"io.tarnwick.desktop.beta", "io.tarnwick.desktop", "io.tarnwick.desktop.pilot ",
                                   "IO.tarnwick.desktop.pilot", ""}) {
        const auto checked = check_identity("io.tarnwick.desktop", "pilot", identifier);
        ASSERT_FALSE(checked) << identifier;
        EXPECT_EQ(checked.error(), "Compiled channel and application identity differ");
    }
}

TEST(StartupChecks, CapabilitiesMustBeExactlyTheThreeInOrder) {
    // Wraps the given array text at app.security.capabilities; .value() assumes every sample
    // parses.
    const auto with = [](const char* capabilities) {
        return json::parse_strict(std::string(R"({"app":{"security":{"capabilities":)") + capabilities + "}}}").value();
    };
    // Only the three plain strings for this channel, in this order, pass. A different order, an
    // extra or missing entry, an object entry, a bare string, null or names for another channel
    // are refused, as is a document with no app key.
    EXPECT_TRUE(check_capabilities(with(R"(["report-pilot","support-local","print-pilot"])"), "pilot"));
    for (const char* wrong :
         {R"(["support-local","report-pilot","print-pilot"])",
          R"(["report-pilot","support-local","print-pilot","extra"])", R"(["report-pilot","support-local"])",
          R"(["report-pilot","support-local",{"identifier":"print-pilot"}])", R"("report-pilot")", "null",
          R"(["report-beta","support-local","print-beta"])"}) {
        const auto checked = check_capabilities(with(wrong), "pilot");
        ASSERT_FALSE(checked) << wrong;
        EXPECT_EQ(
            checked.error(),
            "Only compiled channel reporting, local support and scoped document printing capabilities may be enabled");
    }
    EXPECT_FALSE(check_capabilities(json::Value::object(), "pilot"));
}

// windows must be an empty array; a non-empty array or an object is refused.
TEST(StartupChecks, NoWindowMayBeDeclared) {
    EXPECT_TRUE(check_windows(json::parse_strict(R"({"app":{"windows":[]}})").value()));
    EXPECT_FALSE(check_windows(json::parse_strict(R"({"app":{"windows":[{"label":"main"}]}})").value()));
    EXPECT_FALSE(check_windows(json::parse_strict(R"({"app":{"windows":{"main":{}}}})").value()));
}

// Support opens only when the window's visibility reads as true and the page never became ready or
// the lock was poisoned. Unknown visibility, a hidden window or an error reading visibility all
// mean no.
TEST(StartupWatchdog, OpensSupportOnlyForAVisibleMainWindowThatNeverBecameReady) {
    struct Case {
        bool poisoned;
        bool ever_ready;
        std::optional<Result<bool>> visible;
        bool opens;
    };
    const Case cases[] = {
        {false, false, Result<bool>(true), true},
        {true, true, Result<bool>(true), true},  // a poisoned lock counts as not ready
        {false, true, Result<bool>(true), false},
        {false, false, Result<bool>(false), false},
        {false, false, std::nullopt, false},
        {false, false, Result<bool>(fail("The window is gone.")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startup_watchdog_opens_support(c.poisoned, c.ever_ready, c.visible), c.opens);
    }
}

}  // namespace
}  // namespace tarnwick
