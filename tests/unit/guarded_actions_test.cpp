#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "bridge/main_document.hpp"
#include "unit/guard_fixture.hpp"
#include "updates/updates.hpp"
#include "windows/main_policy.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using guard_fixture::app_url;
using lifecycle::Action;
using lifecycle::BusyReason;

const std::string kCallNotice = "Finish the current call before reloading or quitting. Your call remains open.";
const std::string kAnotherAction =
    "Another desktop action is still being checked or applied. Let it finish before trying again.";

using GuardedActions = guard_fixture::ShellTest;

TEST(GuardedActionScripts, ActOnlyInTheApplicationTopFrameWithSortedCompactDetail) {
    const std::string origin = json::quote(config::kAppOrigin);
    EXPECT_EQ(guarded::challenge_script(Action::install, "c-1", "d-1"),
              "(() => { if (window.top !== window || window.location.origin !== " + origin +
                  ") return; window.dispatchEvent(new CustomEvent('tarnwick-desktop-challenge', { detail: "
                  "{\"action\":\"install\",\"challengeId\":\"c-1\",\"documentSessionId\":\"d-1\"} })); })();");
    EXPECT_EQ(guarded::release_script("c-1", "d-1"),
              "(() => { if (window.top !== window || window.location.origin !== " + origin +
                  ") return; window.dispatchEvent(new CustomEvent('tarnwick-desktop-release', { detail: "
                  "{\"challengeId\":\"c-1\",\"documentSessionId\":\"d-1\"} })); })();");
}

TEST_F(GuardedActions, AClosedWindowAsksThePageAndASettledAnswerQuitsWithCodeZero) {
    connect();
    deliver(report(1));
    const std::string document = document_id();
    desktop.request_exit(0);  // what closing the window or the quit shortcut ends in
    EXPECT_EQ(desktop.loop_log.back(), "exit-requested:prevented");
    const std::string challenge = challenge_id();
    ASSERT_FALSE(challenge.empty());
    EXPECT_EQ(main->view.scripts,
              std::vector<std::string>{guarded::challenge_script(Action::quit, challenge, document)});
    ASSERT_EQ(desktop.delayed.size(), 1u);
    EXPECT_EQ(desktop.delayed[0].delay, 1500ms);

    clock.advance(1500ms);  // the answer may come as late as the deadline itself
    deliver(report(2, {}, challenge));
    EXPECT_FALSE(desktop.loop_ended) << "the commit waits for the main loop";
    desktop.run_pending();
    EXPECT_TRUE(exited());
    EXPECT_EQ(desktop.exit_requests, (std::vector<int>{0, 0}));
    EXPECT_TRUE(desktop.boxes.empty());

    // The watchdog finds the challenge answered and does nothing.
    EXPECT_TRUE(desktop.run_delayed());
    desktop.run_pending();
    EXPECT_TRUE(events(guarded::kReleaseEvent).empty());
}

// The page never answers: 1.5 s later the challenge is released and the fallback decides.
TEST_F(GuardedActions, WithoutAnAnswerTheFallbackDecidesFromTheLastReport) {
    struct Case {
        const char* name;
        Action action;
        std::optional<std::vector<BusyReason>> last;  // none: connected, no report yet
        bool exits;
        int reloads;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"quit, clean", Action::quit, std::vector<BusyReason>{}, true, 0, {}},
        {"quit, no report yet", Action::quit, std::nullopt, true, 0, {}},
        {"quit, call", Action::quit, std::vector{BusyReason::call}, false, 0, {kCallNotice}},
        {"reload, clean", Action::reload, std::vector<BusyReason>{}, false, 1, {}},
        {"reload, unsaved work",
         Action::reload,
         std::vector{BusyReason::unsaved_work},
         false,
         0,
         {"Save or discard your unsaved changes before trying again. Your current page remains open."}},
        {"install, clean", Action::install, std::vector<BusyReason>{}, false, 0, {updates::kNoVerifiedUpdate}},
        {"install, upload",
         Action::install,
         std::vector{BusyReason::upload},
         false,
         0,
         {"A save, upload or other operation is still running. Let it finish before trying again."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guard_fixture::Shell shell(clock);
        shell.connect();
        if (c.last) shell.deliver(shell.report(1, *c.last));
        guarded::request(shell.app, c.action);
        ASSERT_EQ(shell.events(guarded::kChallengeEvent).size(), 1u);
        ASSERT_TRUE(shell.desktop.run_delayed());
        const auto notices = shell.settle_notices();
        EXPECT_EQ(shell.events(guarded::kReleaseEvent).size(), 1u);
        EXPECT_EQ(shell.exited(), c.exits);
        EXPECT_EQ(shell.main->view.reloads, c.reloads);
        EXPECT_EQ(notices, c.notices);
        if (c.action == Action::install) {
            EXPECT_FALSE(shell.committed()) << "a failed install is uncommitted";
        }
    }
}

TEST_F(GuardedActions, UnsavedWorkAsksAndAReportWhileTheBoxIsOpenKeepsTarnwickOpen) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "a report arrived" : "nothing changed");
        guard_fixture::Shell shell(clock);
        shell.connect();
        shell.deliver(shell.report(1));
        guarded::request(shell.app, Action::quit);
        shell.deliver(shell.report(2, {BusyReason::unsaved_work}, shell.challenge_id()));
        shell.desktop.run_pending();
        ASSERT_EQ(shell.desktop.boxes.size(), 1u);
        EXPECT_EQ(shell.desktop.boxes[0].box.title, guarded::kQuitTitle);
        EXPECT_EQ(shell.desktop.boxes[0].box.text, guarded::kQuitText);
        EXPECT_EQ(shell.desktop.boxes[0].box.buttons,
                  platform::Buttons::ok_cancel_custom("Quit anyway", "Keep working"));
        EXPECT_EQ(shell.events(guarded::kReleaseEvent).size(), 1u);

        if (changed) shell.deliver(shell.report(3, {BusyReason::unsaved_work}));
        shell.desktop.answer_box_label("Quit anyway");
        shell.desktop.run_pending();
        EXPECT_EQ(shell.exited(), !changed);
        if (changed) {
            ASSERT_EQ(shell.desktop.boxes.size(), 2u);
            EXPECT_EQ(shell.desktop.boxes[1].box.text, guarded::kQuitWorkChanged);
        }
    }
}

TEST_F(GuardedActions, KeepWorkingDoesNothing) {
    connect();
    deliver(report(1, {BusyReason::unsaved_work}));
    guarded::blocked(app, Action::quit);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    desktop.answer_box_label("Keep working");
    desktop.run_pending();
    EXPECT_EQ(desktop.boxes.size(), 1u);
    EXPECT_TRUE(desktop.exit_requests.empty());
}

TEST_F(GuardedActions, ACallAnsweringTheChallengeShowsOnlyItsNotice) {
    connect();
    deliver(report(1));
    guarded::request(app, Action::quit);
    auto call = report(2, {BusyReason::call}, challenge_id());
    call.incoming_call_token = "0f8fad5b-d9cb-469f-a165-70867728950e";
    deliver(call);
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kCallNotice});
    EXPECT_EQ(events(guarded::kReleaseEvent).size(), 1u);
    EXPECT_TRUE(desktop.exit_requests.empty());
}

// When the event cannot reach the page there is nothing to wait for.
// When the event cannot reach the page there is nothing to wait for.
TEST_F(GuardedActions, TheWatchdogActsAtOnceWhenTheEventCannotBeHandedOver) {
    for (const bool window_missing : {true, false}) {
        SCOPED_TRACE(window_missing ? "no main window" : "evaluation refused");
        guard_fixture::Shell shell(clock);
        if (window_missing) {
            shell.desktop.remove_window("main");
        } else {
            shell.main->view.fail_scripts = true;
        }
        shell.connect();
        guarded::request(shell.app, Action::quit);
        EXPECT_TRUE(shell.desktop.delayed.empty());
        EXPECT_TRUE(shell.challenge_id().empty()) << "withdrawn at once";
        shell.desktop.run_pending();
        EXPECT_TRUE(shell.exited()) << "connected, no report, no document window: quits at once";
    }
}

TEST_F(GuardedActions, ASecondReloadWhileTheFirstIsCheckedIsRefused) {
    connect();
    deliver(report(1));
    guarded::request(app, Action::reload);
    guarded::request(app, Action::reload);
    EXPECT_EQ(events(guarded::kChallengeEvent).size(), 1u);
    EXPECT_EQ(desktop.delayed.size(), 1u);
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kAnotherAction});
}

TEST_F(GuardedActions, AnApprovalCommittedAfterItsTimeIsReleased) {
    for (const auto late : {Nanos(300ms), Nanos(300ms) + 1ns}) {
        SCOPED_TRACE(late.count());
        guard_fixture::Shell shell(clock);
        shell.connect();
        shell.deliver(shell.report(1));
        guarded::request(shell.app, Action::reload);
        shell.deliver(shell.report(2, {}, shell.challenge_id()));
        clock.advance(late);
        shell.desktop.run_pending();
        const bool in_time = late == Nanos(300ms);
        EXPECT_EQ(shell.main->view.reloads, in_time ? 1 : 0);
        EXPECT_EQ(shell.events(guarded::kReleaseEvent).size(), in_time ? 0u : 1u);
        EXPECT_EQ(shell.settle_notices(),
                  in_time ? std::vector<std::string>{} : std::vector<std::string>{guarded::kWorkChangedBeforeApply});
        EXPECT_EQ(shell.committed(), in_time);
    }
}

// An approved reload that cannot happen must not leave its commit behind: that would refuse
// every later guarded action and navigation until a new page starts.
TEST_F(GuardedActions, AnApprovedReloadThatCannotHappenIsUndoneReleasedAndExplained) {
    for (const bool window_missing : {true, false}) {
        SCOPED_TRACE(window_missing ? "no main window" : "reload refused");
        guard_fixture::Shell shell(clock);
        shell.desktop.add_window("support");  // boxes need a parent once the main window is gone
        shell.connect();
        shell.deliver(shell.report(1));
        guarded::request(shell.app, Action::reload);
        shell.deliver(shell.report(2, {}, shell.challenge_id()));
        if (window_missing) {
            shell.desktop.remove_window("main");
        } else {
            shell.main->view.fail_reload = true;
        }
        shell.desktop.run_pending();
        EXPECT_FALSE(shell.committed());
        EXPECT_EQ(shell.settle_notices(), std::vector<std::string>{guarded::kCouldNotReload});
        if (!window_missing) {
            EXPECT_EQ(shell.events(guarded::kReleaseEvent).size(), 1u);
        }
        // Nothing stands in the way of the next guarded action.
        EXPECT_TRUE(shell.lifecycle_lock().lock()->quit_warning().has_value());
    }
}

// With no report yet the page cannot settle a challenge; the fallback commits the reload and the
// shell's own navigation check must then let exactly that reload through.
TEST_F(GuardedActions, TheFallbackReloadWithoutAReportPassesTheNavigationCheckOnce) {
    main->view.url_ = home + "?tab=open";
    connect();
    guarded::request(app, Action::reload);
    ASSERT_TRUE(desktop.run_delayed());  // the page did not answer
    desktop.run_pending();
    ASSERT_EQ(main->view.reloads, 1);
    ASSERT_TRUE(committed());

    EXPECT_TRUE(main_navigation(app, home + "?tab=open", {}));
    EXPECT_FALSE(main_navigation(app, home + "?tab=open", {})) << "spent by the first";
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kNavigationNotReady});
}

// The committed reload's load fails, or a stage refuses it: nothing is left of the commit, so the
// page's own next navigation is judged on its report and the next reload asks the page again.
TEST_F(GuardedActions, AReloadWhoseLoadBringsNoDocumentEndsItsCommit) {
    connect();
    guarded::request(app, Action::reload);
    ASSERT_TRUE(desktop.run_delayed());  // the page did not answer
    desktop.run_pending();
    ASSERT_TRUE(committed());
    main_load_failed(app);
    EXPECT_FALSE(committed());

    deliver(report(1, {BusyReason::unsaved_work}));
    EXPECT_FALSE(main_navigation(app, home, {})) << "the reload's record does not open the page's navigation";
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kNavigationBusy});
    deliver(report(2, {}));
    const auto scripts = main->view.scripts.size();
    guarded::request(app, Action::reload);
    desktop.run_pending();
    EXPECT_GT(main->view.scripts.size(), scripts) << "the page is challenged again";
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kNavigationBusy}) << "and nothing refused";
}

// A server that never answers the reload, or trickles, would hold the commit (and so Reload and
// Quit) for as long as it likes: at the deadline the load is stopped, the commit ends and the
// user is told, the old page still live. A reload that brought its document leaves the deadline
// nothing to do.
TEST_F(GuardedActions, AReloadWithoutADocumentInTimeIsStoppedAndTold) {
    connect();
    for (const bool document_comes : {false, true}) {
        SCOPED_TRACE(document_comes ? "its document comes" : "nothing comes");
        guarded::request(app, Action::reload);
        ASSERT_TRUE(desktop.run_delayed());  // the page did not answer
        desktop.run_pending();
        ASSERT_TRUE(committed());
        ASSERT_EQ(desktop.delayed.size(), 1u);
        EXPECT_EQ(desktop.delayed[0].delay, lifecycle::kReloadDeadline);
        if (document_comes) {
            main_page_load(app, home, false);
            main_page_load(app, home, true);
        }
        ASSERT_TRUE(desktop.run_delayed());
        EXPECT_FALSE(committed());
        EXPECT_EQ(main->view.stops, 1) << "only the reload that brought nothing is stopped";
        // Every notice so far: the one of the reload that brought nothing.
        EXPECT_EQ(settle_notices(), std::vector<std::string>{guarded::kReloadTimedOut});
    }
}

TEST(ReloadInFlight, AnOldDeadlineNeverEndsALaterCommit) {
    lifecycle::ActivityState state;
    state.connected = true;
    state.committed = true;
    const auto first = state.note_reload("https://a.test/x");
    state.end_load_without_document();
    lifecycle::QuitToken token = *state.quit_warning();
    ASSERT_TRUE(state.confirm_reload(token));
    EXPECT_FALSE(state.end_overdue_commit(first));
    EXPECT_TRUE(state.committed);
    EXPECT_TRUE(state.end_overdue_commit(state.note_reload("https://a.test/x")));
    EXPECT_FALSE(state.committed);
}

// The page's web process died while it reported a call: reload and quit act at once, without a
// challenge nobody could answer, and the reload loads the last application URL again.
TEST_F(GuardedActions, ALostDocumentNoLongerHoldsReloadAndQuit) {
    connect();
    deliver(report(1, {BusyReason::call}));
    main->view.url_ = app_url("/customers/7");
    main_document_lost(app);

    guarded::request(app, Action::reload);
    desktop.run_pending();
    EXPECT_TRUE(main->view.scripts.empty()) << "no challenge for a page that is gone";
    EXPECT_EQ(main->view.reloads, 0);
    ASSERT_EQ(main->view.loads, std::vector<std::string>{app_url("/customers/7")});
    EXPECT_TRUE(main_navigation(app, app_url("/customers/7"), {})) << "the reload passes its own check";
    EXPECT_TRUE(settle_notices().empty());

    // Lost again before anything started (the load failed): quit goes straight to the exit.
    {
        auto activity = lifecycle_lock().lock();
        activity->cancel_commit();
    }
    guarded::request(app, Action::quit);
    desktop.run_pending();
    EXPECT_TRUE(exited());
    EXPECT_TRUE(settle_notices().empty());
}

TEST_F(GuardedActions, ALostDocumentReloadsHomeWhenItsUrlIsNotTheApplications) {
    connect();
    main->view.url_ = "";  // the engine forgot it and nothing was kept
    main_document_lost(app);
    guarded::request(app, Action::reload);
    desktop.run_pending();
    EXPECT_EQ(main->view.loads, std::vector<std::string>{home});
}

TEST_F(GuardedActions, TheReloadRecordOpensOneNavigationOnly) {
    connect();
    // The page had moved its route in place (history.pushState) before the reload.
    main->view.current_url_ = app_url("/customers");
    guarded::request(app, Action::reload);
    ASSERT_TRUE(desktop.run_delayed());
    desktop.run_pending();
    ASSERT_TRUE(committed());
    // The page had moved its route in place (history.pushState), so the reload asks for a URL
    // no document committed under: it is still the shell's own reload of this document.
    EXPECT_TRUE(main_navigation(app, app_url("/customers"), {}));
    // The record is spent: a second navigation while the commit stands is refused, and that
    // refusal ends the commit.
    EXPECT_FALSE(main_navigation(app, home, {}));
    EXPECT_FALSE(committed());
}

TEST(ReloadInFlight, OpensOnlyItsOwnReloadWhileCommitted) {
    struct Case {
        const char* name;
        bool committed;
        const char* url;
        bool same_document;
        bool passes;
        bool kept;  // the record still waits for the reload itself
    };
    const Case cases[] = {
        {"the reload itself", true, "https://a.test/x?q=1#top", true, true, false},
        {"the reload without the fragment", true, "https://a.test/x?q=1", true, true, false},
        {"the same address spelled otherwise", true, "HTTPS://A.test:443/x?q=1", true, true, false},
        {"another address of the same document", true, "https://a.test/y", true, false, true},
        {"a later document", true, "https://a.test/x?q=1", false, false, false},
        {"commit ended", false, "https://a.test/x?q=1", true, false, false},
    };
    for (const auto& c : cases) {
        lifecycle::ActivityState state;
        state.committed = true;
        state.note_reload("https://a.test/x?q=1#top");
        state.committed = c.committed;
        if (!c.same_document) {
            state.navigate();
            state.committed = c.committed;
        }
        EXPECT_EQ(state.take_reload_in_flight(c.url), c.passes) << c.name;
        EXPECT_EQ(state.reload_in_flight_for_testing().has_value(), c.kept) << c.name;
        EXPECT_FALSE(state.take_reload_in_flight(c.url)) << c.name << ": only once";
        if (c.kept) {
            EXPECT_TRUE(state.take_reload_in_flight("https://a.test/x?q=1")) << c.name;
        }
    }
}

TEST(ReloadInFlight, AnyEndWithoutANewDocumentEndsTheCommit) {
    // The load failed or a stage refused it, or the document's process went.
    for (const bool process_lost : {false, true}) {
        lifecycle::ActivityState state;
        state.connected = true;
        state.committed = true;
        state.note_reload("https://a.test/x");
        if (process_lost) {
            state.lose_document();
        } else {
            state.end_load_without_document();
        }
        EXPECT_FALSE(state.committed) << process_lost;
        EXPECT_FALSE(state.reload_in_flight_for_testing().has_value()) << process_lost;
        EXPECT_FALSE(state.take_reload_in_flight("https://a.test/x")) << process_lost;
    }
}

TEST_F(GuardedActions, InstallBeforeAnyPageLoadedSkipsThePageAndReportsTheFailure) {
    guarded::confirm_install(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, guarded::kInstallTitle);
    EXPECT_EQ(desktop.boxes[0].box.text, guarded::kInstallText);
    EXPECT_EQ(desktop.boxes[0].box.buttons, platform::Buttons::ok_cancel());
    desktop.answer_box_ok();
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{guarded::kInstallText, updates::kNoVerifiedUpdate}));
    EXPECT_TRUE(main->view.scripts.empty()) << "no page to ask";
    auto activity = lifecycle_lock().lock();
    EXPECT_FALSE(activity->committed) << "the failed install cancelled its commit";
    EXPECT_FALSE(activity->pending.has_value());
}

TEST_F(GuardedActions, InstallWithAConnectedPageAsksItAndReleasesAFailedInstall) {
    connect();
    deliver(report(1));
    guarded::confirm_install(app);
    desktop.run_pending();
    desktop.answer_box_cancel();
    desktop.run_pending();
    EXPECT_TRUE(main->view.scripts.empty()) << "Cancel does nothing";

    guarded::confirm_install(app);
    desktop.run_pending();
    desktop.answer_box_ok();
    desktop.run_pending();
    const std::string challenge = challenge_id();
    ASSERT_EQ(events(guarded::kChallengeEvent),
              std::vector<std::string>{guarded::challenge_script(Action::install, challenge, document_id())});
    deliver(report(2, {}, challenge));
    desktop.run_pending();
    EXPECT_FALSE(committed());
    EXPECT_EQ(events(guarded::kReleaseEvent).size(), 1u);
    EXPECT_EQ(settle_notices().back(), updates::kNoVerifiedUpdate);
    EXPECT_EQ(desktop.restarts, 0);
}

TEST_F(GuardedActions, APoisonedLifecycleLockRefusesEveryActionWithItsNotice) {
    connect();
    lifecycle_lock().poison_for_testing();
    for (const auto action : {Action::reload, Action::quit, Action::install}) {
        desktop.boxes.clear();
        guarded::request(app, action);
        EXPECT_EQ(settle_notices(), std::vector<std::string>{guarded::kLifecycleCheckUnavailable});
    }
    EXPECT_TRUE(main->view.scripts.empty());
    EXPECT_TRUE(desktop.exit_requests.empty());
    EXPECT_EQ(main->view.reloads, 0);
}

TEST_F(GuardedActions, ARequestFromAnotherThreadTouchesTheWebviewOnlyOnTheMainThread) {
    connect();
    std::thread worker([this]() { guarded::request(app, Action::reload); });
    worker.join();
    EXPECT_TRUE(main->view.scripts.empty());
    EXPECT_FALSE(challenge_id().empty()) << "the challenge itself is open at once";
    desktop.run_pending();
    EXPECT_EQ(events(guarded::kChallengeEvent).size(), 1u);
    EXPECT_EQ(desktop.delayed.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
