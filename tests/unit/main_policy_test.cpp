/*
 * Exercises the main window's policy: how main_navigation judges each class of URL against the
 * lifecycle state, how main_new_window and its popups are decided, and who may be offered another
 * site. It also covers the external-browser confirmation, the camera and microphone prompts, the
 * download handlers, the platform navigation table, and installing the navigation filter and
 * process-loss handler. Each test runs on the guard fixture's shell with its clock, fake desktop
 * and main window. Boxes only appear after run_pending, and the test answers them one at a time,
 * so the order of those calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_document_window.hpp"
#include "unit/guard_fixture.hpp"
#include "windows/main_frame_navigation.hpp"
#include "windows/main_policy.hpp"
#include "windows/process_loss.hpp"

namespace tarnwick {
namespace {

using guard_fixture::app_url;
using lifecycle::ActivityState;
using lifecycle::BusyReason;
using platform::NavigationAction;
using platform::NavigationDecision;

using MainPolicy = guard_fixture::ShellTest;

// Builds a report with no document id or sequence; tests assign it straight to last_activity,
// skipping accept, so only its ready flag and busy reasons matter to the policy.
lifecycle::Activity last_report(bool ready, std::vector<BusyReason> busy) {
    lifecycle::Activity report;
    report.ready = ready;
    report.knowledge = lifecycle::Knowledge::known;
    report.busy_reasons = std::move(busy);
    return report;
}

// Same shape as the fixture's connected state, but applied in place so it can serve as a case's
// state function.
void connected(ActivityState& state) {
    state.navigate();
    state.connected = true;
}

// The confirmation text expected for any external example.com address, in both navigation and
// new-window cases.
const std::string kExternalText = "Open example.com in your default browser? Your Tarnwick desktop session stays open.";

// The texts of the boxes the user sees, in order, each answered with Cancel.
std::vector<std::string> boxes_seen(guard_fixture::Shell& shell) {
    // Runs queued work, records the front open box and cancels it, up to four rounds. A cancel may
    // let a queued box open in the next round, so boxes come out in the order the user would meet
    // them; a fifth would go unseen.
    std::vector<std::string> seen;
    for (int round = 0; round < 4; ++round) {
        shell.desktop.run_pending();
        if (shell.desktop.open_boxes().empty()) break;
        seen.push_back(shell.desktop.open_boxes().front()->box.text);
        shell.desktop.answer_box_cancel();
    }
    return seen;
}

// The user's own click, in a frame of any origin.
const platform::RequestSource kClicked{"https://localhost:1/", true};

// Every refused case also shows what the user is told: external addresses get a confirmation only
// once connected, and busy, not-ready or unverifiable states get their own notices.
TEST_F(MainPolicy, MainNavigationJudgesEveryUrlClass) {
    struct Case {
        const char* name;
        std::function<void(ActivityState&)> state;
        std::string url;
        bool allowed;
        std::vector<std::string> boxes;  // what the user sees, in order
    };
    const auto nothing = [](ActivityState&) {};
    const Case cases[] = {
        {"blank before anything loaded", nothing, "about:blank", true, {}},
        {"blank once connected", connected, "about:blank", false, {}},
        {"blank after a page start", [](ActivityState& s) { s.navigated = true; }, "about:blank", false, {}},
        {"blank once a report said ready", [](ActivityState& s) { s.ever_ready = true; }, "about:blank", false, {}},
        {"blank with a fragment is not blank", nothing, "about:blank#x", false, {}},
        {"blank with a query is not blank", nothing, "about:blank?x", false, {}},
        {"an empty fragment is not blank either", connected, "about:blank#", false, {}},
        {"srcdoc in the top frame", connected, "about:srcdoc", false, {}},
        {"plain http elsewhere", connected, "http://example.com/", false, {}},
        {"credentials on the application origin",
         connected,
         std::string(config::kAppOrigin).insert(8, "user:pw@") + "/dashboard",
         false,
         {}},
        {"a file", connected, "file:///etc/passwd", false, {}},
        {"unparsable", connected, "https://exa mple.com/", false, {}},
        {"external before the page connected", nothing, "https://example.com/a", false, {}},
        {"external once connected", connected, "https://example.com/a", false, {kExternalText}},
        {"home route before anything loaded", nothing, app_url("/dashboard"), true, {}},
        {"connected, no report yet", connected, app_url("/customers"), true, {}},
        {"clean report with a document window open",
         [](ActivityState& s) {
             connected(s);
             s.last_activity = last_report(true, {});
             s.auxiliary_windows.insert("aux-1");
         },
         app_url("/customers"),
         true,
         {}},
        {"print running over a clean report",
         [](ActivityState& s) {
             connected(s);
             s.last_activity = last_report(true, {});
             s.print_busy = true;
         },
         app_url("/customers"),
         false,
         {kNavigationBusy}},
        {"download running before anything loaded",
         [](ActivityState& s) { s.download_busy = true; },
         app_url("/dashboard"),
         false,
         {kNavigationBusy}},
        {"unsaved work",
         [](ActivityState& s) {
             connected(s);
             s.last_activity = last_report(true, {BusyReason::unsaved_work});
         },
         app_url("/customers"),
         false,
         {kNavigationBusy}},
        {"committed, no report yet",
         [](ActivityState& s) {
             connected(s);
             s.committed = true;
         },
         app_url("/customers"),
         false,
         {kNavigationNotReady}},
        {"not ready, document window open",
         [](ActivityState& s) {
             connected(s);
             s.last_activity = last_report(false, {});
             s.auxiliary_windows.insert("aux-1");
         },
         app_url("/customers"),
         false,
         {kNavigationCannotVerify}},
    };
    // A fresh shell per case keeps one case's boxes and flags from reaching the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guard_fixture::Shell shell(clock);
        const bool internal = c.url.rfind(std::string(config::kAppOrigin) + "/", 0) == 0;
        {
            auto activity = shell.lifecycle_lock().lock();
            c.state(*activity);
            // Setting the flag first lets the test see whether a refusal cleared it.
            activity->exit_allowed_for_testing() = true;
        }
        EXPECT_EQ(main_navigation(shell.app, c.url, kClicked), c.allowed);
        const std::vector<std::string> seen = boxes_seen(shell);
        EXPECT_EQ(seen, c.boxes);
        EXPECT_TRUE(shell.desktop.opened_urls.empty());
        auto activity = shell.lifecycle_lock().lock();
        // Only a refused internal navigation clears the exit flag and the committed mark; allowed
        // ones and refused non-internal ones must leave the flag set.
        const bool refused_internal = internal && !c.allowed;
        EXPECT_EQ(activity->exit_allowed_for_testing(), !refused_internal)
            << "a refused internal navigation clears the flags";
        if (refused_internal) {
            EXPECT_FALSE(activity->committed);
        }
    }
}

// With the lock poisoned every navigation is refused, but only the application URL earns a notice;
// blank and external refusals stay silent.
TEST_F(MainPolicy, APoisonedLockRefusesAndExplainsOnlyForApplicationUrls) {
    connect();
    lifecycle_lock().poison_for_testing();
    EXPECT_FALSE(main_navigation(app, "about:blank", kClicked));
    EXPECT_FALSE(main_navigation(app, "https://example.com/", kClicked));
    EXPECT_TRUE(settle_notices().empty());
    EXPECT_FALSE(main_navigation(app, app_url("/dashboard"), kClicked));
    EXPECT_EQ(settle_notices(), std::vector<std::string>{kNavigationUnavailable});
}

// Only about:blank and blobs of the application origin become document windows, with their options
// filled in; every other URL gets exactly one box. A null box means no box is expected, and an
// empty one means the confirmation that names the application's host.
TEST_F(MainPolicy, NewWindowsOpenOnlyGeneratedDocuments) {
    struct Case {
        std::string url;
        const char* box;  // the one box the user sees; none for a document window
        bool document;
    };
    const Case cases[] = {
        {"https://example.com/x", "Open example.com in your default browser? Your Tarnwick desktop session stays open.",
         false},
        {app_url("/quotes/7"), "", false},  // offered to the browser as well; checked below
        {"http://example.com/x", kPopupRefused, false},
        {"about:blank", nullptr, true},
        {"blob:" + app_url("/0f8fad5b-d9cb-469f-a165-70867728950e"), nullptr, true},
        {"blob:https://example.com/0f8fad5b-d9cb-469f-a165-70867728950e", kPopupRefused, false},
        {"file:///tmp/x.pdf", kPopupRefused, false},
        {"javascript:alert(1)", kPopupRefused, false},
    };
    const std::string host = url::parse(config::kAppOrigin)->hostname();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        guard_fixture::Shell shell(clock);
        fake::FakeNewWindowRequest request(shell.desktop, c.url);
        const auto window = main_new_window(shell.app, request);
        shell.desktop.run_pending();
        EXPECT_EQ(static_cast<bool>(window), c.document);
        EXPECT_EQ(request.options.has_value(), c.document);
        if (c.box == nullptr) {
            EXPECT_TRUE(shell.desktop.boxes.empty());
            continue;
        }
        ASSERT_EQ(shell.desktop.boxes.size(), 1u);
        // Testing the first character tells an empty box text apart from a written one.
        EXPECT_EQ(shell.desktop.boxes[0].box.text, *c.box != 0 ? std::string(c.box) : external_confirmation(host));
    }
}

// Each case makes three requests from the same source: an external navigation, an external new
// window, and a blocked http window.
TEST_F(MainPolicy, OnlyTheUserOrTheApplicationIsOfferedAnotherSite) {
    // Who asked for a top-level navigation or a new window to another site (or to a blocked
    // address): a frame of another origin the user once clicked may go on asking without a
    // click, and must not queue a box each time.
    const std::string foreign = "https://localhost:1/frame";
    struct Case {
        const char* name;
        platform::RequestSource source;
        bool asked;  // the user sees the box (or the popup text)
    };
    const Case cases[] = {
        {"a click in a foreign frame", {foreign, true}, true},
        {"a click that sent no referrer", {std::nullopt, true}, true},
        {"the application's document", {app_url("/dashboard?x=1"), false}, true},
        {"the application's origin only", {app_url("/"), false}, true},
        {"a blob the application made", {"blob:" + app_url("/0f8fad5b-d9cb-469f-a165-70867728950e"), false}, true},
        {"a foreign frame without a click", {foreign, false}, false},
        {"a foreign frame's blob",
         {"blob:" + foreign.substr(0, 19) + "/0f8fad5b-d9cb-469f-a165-70867728950e", false},
         false},
        {"no referrer and no click", {std::nullopt, false}, false},
        {"an opaque document", {"null", false}, false},
        {"the application's host over plain http",
         {"http://" + url::parse(config::kAppOrigin)->host() + "/", false},
         false},
        {"credentials on the application origin",
         {std::string(config::kAppOrigin).insert(8, "u:p@") + "/", false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guard_fixture::Shell shell(clock);
        shell.connect();
        EXPECT_FALSE(main_navigation(shell.app, "https://example.com/a", c.source));
        fake::FakeNewWindowRequest window(shell.desktop, "https://example.com/b");
        window.asked_by = c.source;
        EXPECT_FALSE(main_new_window(shell.app, window));
        fake::FakeNewWindowRequest blocked(shell.desktop, "http://example.com/c");
        blocked.asked_by = c.source;
        EXPECT_FALSE(main_new_window(shell.app, blocked));
        const std::vector<std::string> seen = boxes_seen(shell);
        // The navigation's and the window's box say the same and are one box.
        const std::vector<std::string> expected{kExternalText, kPopupRefused};
        // An asked source sees two boxes, because the navigation and the window share one
        // confirmation and the blocked window adds the popup text; any other source sees none.
        EXPECT_EQ(seen, c.asked ? expected : std::vector<std::string>());
        EXPECT_TRUE(shell.desktop.opened_urls.empty());
    }

    // The application's own document windows are not the source's to judge: an about:blank a
    // script opened without a click is judged by its first document, as before.
    connect();
    fake::FakeNewWindowRequest document(desktop, "about:blank");
    document.asked_by = {};
    const auto window = main_new_window(app, document);
    ASSERT_TRUE(window);
    desktop.run_pending();
    EXPECT_TRUE(desktop.fake_window(window->label())->visible);
}

// Two identical requests before any box is shown must yield a single box.
TEST_F(MainPolicy, AnExternalLinkOpensOnlyAfterOk) {
    connect();
    EXPECT_FALSE(main_navigation(app, "https://example.com/a", kClicked));
    EXPECT_FALSE(main_navigation(app, "https://example.com/a", kClicked));  // a double click
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u) << "the second box was a duplicate";
    EXPECT_EQ(desktop.boxes[0].box.title, kExternalTitle);
    EXPECT_EQ(desktop.boxes[0].box.buttons, platform::Buttons::ok_cancel());
    desktop.answer_box_cancel();
    desktop.run_pending();
    EXPECT_TRUE(desktop.opened_urls.empty());
    EXPECT_EQ(desktop.boxes.size(), 1u) << "Cancel shows nothing either";

    // After OK the browser receives the exact URL, query included.
    external(app, "https://example.com/a?b=1");
    desktop.run_pending();
    desktop.answer_box_ok();
    EXPECT_EQ(desktop.opened_urls, std::vector<std::string>{"https://example.com/a?b=1"});
    desktop.run_pending();

    // A browser that fails to open leaves a notice as the last message instead of failing
    // silently.
    desktop.fail_browser = true;
    external(app, "https://example.com/again");
    desktop.run_pending();
    desktop.answer_box_ok();
    EXPECT_EQ(settle_notices().back(), kBrowserFailed);

    // Only what the classifier calls internal or external ever reaches the opener.
    const std::size_t shown = desktop.boxes.size();
    for (const char* url :
         {"http://example.com/", "file:///etc/passwd", "https://u:p@example.com/", "mailto:a@b.c", "not a url"}) {
        external(app, url);
    }
    desktop.run_pending();
    EXPECT_EQ(desktop.boxes.size(), shown);
}

// Requests queue: the microphone box appears only after the camera box is answered, and each
// answer reaches its own callback in request order.
TEST_F(MainPolicy, CameraAndMicrophoneAreTheUsersCallOnlyForTheApplication) {
    const std::string host = url::parse(config::kAppOrigin)->hostname();
    std::vector<bool> answers;
    const auto record = [&answers](bool granted) { answers.push_back(granted); };

    main_permission(app, platform::MediaKind::camera, record);
    main_permission(app, platform::MediaKind::microphone, record);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, kCameraTitle);
    EXPECT_EQ(desktop.boxes[0].box.text, "Allow " + host + " to use your camera?");
    EXPECT_EQ(desktop.boxes[0].box.buttons, platform::Buttons::ok_cancel_custom("Allow", "Deny"));
    desktop.answer_box_label("Allow");
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 2u);
    EXPECT_EQ(desktop.boxes[1].box.title, kMicrophoneTitle);
    EXPECT_EQ(desktop.boxes[1].box.text, "Allow " + host + " to use your microphone?");
    desktop.answer_box_label("Deny");
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    // A main window that is not showing the application is refused without a box.
    main->view.url_ = "about:blank";
    main_permission(app, platform::MediaKind::camera, record);
    desktop.run_pending();
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(desktop.boxes.size(), 2u);
}

// The fixture desktop has no cache directory, so a download request is refused before any
// destination is chosen.
TEST_F(MainPolicy, DownloadsGoThroughTheDownloadFlow) {
    platform::WebViewHandlers handlers;
    attach_main_policy(app, handlers);
    std::string destination = "/tmp/x";
    ASSERT_TRUE(handlers.download_requested);
    // No cache directory on this desktop: nothing can be staged, so nothing starts.
    EXPECT_FALSE(handlers.download_requested(1, app_url("/export.csv"), {app_url("/dashboard"), true}, destination));
    EXPECT_EQ(destination, "/tmp/x") << "a refused download chooses no file";
    ASSERT_TRUE(handlers.download_finished);
    // None ever starts, so an end reported anyway says nothing to the user and opens nothing.
    handlers.download_finished(1, app_url("/export.csv"), std::nullopt, false);
    handlers.download_finished(1, app_url("/export.csv"), std::string("/tmp/x"), true);
    desktop.run_pending();
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_TRUE(desktop.panels.empty());
    EXPECT_TRUE(desktop.opened_urls.empty());
    EXPECT_EQ(main->view.loads, std::vector<std::string>{});
    // The other handlers are the policy's own.
    ASSERT_TRUE(handlers.navigation && handlers.new_window && handlers.permission);
    // The navigation handler is main_navigation: blank passes on a fresh shell, and a file URL is
    // refused.
    EXPECT_TRUE(handlers.navigation("about:blank", {}));
    EXPECT_FALSE(handlers.navigation("file:///", {}));
}

// Main frames that are not downloads are always forwarded, whatever the URL. Sub-frames are
// allowed for web, about, data and blob addresses and cancelled for file, javascript, other
// schemes, credentials, missing or unparsable URLs. Downloads are forwarded only for an
// application blob or an https address.
TEST(PlatformNavigation, DecidesSubFramesAndDownloadsAndForwardsMainFrames) {
    struct Case {
        std::optional<std::string> url;
        bool main_frame;
        bool download;
        NavigationDecision decision;
    };
    const std::string app_blob = "blob:" + app_url("/0f8fad5b-d9cb-469f-a165-70867728950e");
    const Case cases[] = {
        // Sub-frames (and targets without a frame) are decided here.
        {"https://example.com/embed", false, false, NavigationDecision::allow},
        {"http://example.com/embed", false, false, NavigationDecision::allow},
        {"about:blank", false, false, NavigationDecision::allow},
        {"about:srcdoc", false, false, NavigationDecision::allow},
        {"data:text/html,hi", false, false, NavigationDecision::allow},
        {"blob:https://example.com/0f8fad5b-d9cb-469f-a165-70867728950e", false, false, NavigationDecision::allow},
        {"file:///etc/passwd", false, false, NavigationDecision::cancel},
        {"javascript:alert(1)", false, false, NavigationDecision::cancel},
        {"tarnwick-custom://x", false, false, NavigationDecision::cancel},
        {"https://user:pw@example.com/", false, false, NavigationDecision::cancel},
        {std::nullopt, false, false, NavigationDecision::cancel},
        {"https://exa mple.com/", false, false, NavigationDecision::cancel},
        // Main frames always reach the window's navigation handler.
        {"https://example.com/", true, false, NavigationDecision::forward},
        {"file:///etc/passwd", true, false, NavigationDecision::forward},
        {std::nullopt, true, false, NavigationDecision::forward},
        // Downloads, main frame or not.
        {app_blob, true, true, NavigationDecision::forward},
        {"https://example.com/file.zip", false, true, NavigationDecision::forward},
        {"blob:https://example.com/0f8fad5b-d9cb-469f-a165-70867728950e", true, true, NavigationDecision::cancel},
        {"http://example.com/file.zip", false, true, NavigationDecision::cancel},
        {std::nullopt, true, true, NavigationDecision::cancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_navigation::decide_navigation(NavigationAction{c.url, c.main_frame, c.download}), c.decision)
            << c.url.value_or("<none>") << (c.main_frame ? " main" : " sub") << (c.download ? " download" : "");
    }
}

// Installing from another thread fails with a fixed message and leaves no filter behind; a failing
// platform hook also fails, and only the third attempt installs both the filter and the
// process-loss handler.
TEST_F(MainPolicy, TheNavigationFilterIsInstalledOnlyFromTheMainThread) {
    connect();
    const std::string document = document_id();
    auto& view = main->view;
    Result<void> off_main;
    std::thread other(
        [&]() { off_main = platform_navigation::install(app, view, attention::process_loss_handle(app)); });
    other.join();
    ASSERT_FALSE(off_main);
    EXPECT_EQ(off_main.error(), "WK delegate installation requires the main thread");
    EXPECT_FALSE(view.navigation_filter);

    view.fail_navigation_filter = true;
    EXPECT_FALSE(platform_navigation::install(app, view, attention::process_loss_handle(app)));
    view.fail_navigation_filter = false;

    ASSERT_TRUE(platform_navigation::install(app, view, attention::process_loss_handle(app)));
    ASSERT_TRUE(view.navigation_filter && view.process_lost);
    EXPECT_EQ(view.navigation_filter(NavigationAction{"file:///x", false, false}), NavigationDecision::cancel);
    EXPECT_EQ(view.navigation_filter(NavigationAction{"https://example.com/", true, false}),
              NavigationDecision::forward);
    // A call the page reported before its process died must not hold reload and quit for good.
    {
        auto activity = lifecycle_lock().lock();
        activity->last_activity = lifecycle::Activity{};
        activity->last_activity->document_session_id = document;
        activity->last_activity->busy_reasons = {lifecycle::BusyReason::call};
    }
    view.process_lost();  // ends the call effects, then marks the document lost; no reload
    EXPECT_EQ(view.reloads, 0);
    EXPECT_EQ(view.loads.size(), 0u);
    {
        auto activity = lifecycle_lock().lock();
        EXPECT_TRUE(activity->document_lost());
        EXPECT_FALSE(activity->connected);
        EXPECT_FALSE(activity->last_report_has_call());
    }
    // Process loss renews the document id, so later reports from the dead page no longer match.
    EXPECT_NE(document_id(), document) << "reports of the lost document no longer count";
}

// The user hears of the loss at once, and the way back is one click; nothing reloads unasked.
TEST_F(MainPolicy, AWebProcessLossIsToldAtOnceWithReloadOneClickAway) {
    connect();
    auto& view = main->view;
    view.url_ = app_url("/customers/7");
    ASSERT_TRUE(platform_navigation::install(app, view, attention::process_loss_handle(app)));
    for (const bool reload : {false, true}) {
        view.process_lost();
        desktop.run_pending();
        const auto open = desktop.open_boxes();
        ASSERT_EQ(open.size(), 1U);
        EXPECT_EQ(open.front()->box.title, process_loss::kTitle);
        EXPECT_EQ(open.front()->box.text, process_loss::kText);
        EXPECT_EQ(open.front()->box.buttons,
                  platform::Buttons::ok_cancel_custom(process_loss::kReload, process_loss::kNotNow));
        EXPECT_EQ(open.front()->parent, "main");
        EXPECT_TRUE(view.loads.empty()) << "never reloaded by itself";
        desktop.answer_box_label(reload ? process_loss::kReload : process_loss::kNotNow);
        desktop.run_pending();
        EXPECT_TRUE(desktop.open_boxes().empty());
    }
    EXPECT_TRUE(view.scripts.empty()) << "no challenge for a page that is gone";
    EXPECT_EQ(view.loads, std::vector<std::string>{app_url("/customers/7")});
}

}  // namespace
}  // namespace tarnwick
