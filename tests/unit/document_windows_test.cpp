/*
 * Tests document windows, the auxiliary windows a page opens. The pure decisions come first:
 * new_window_kind sorts a requested URL, document_filter judges navigations, label names a window
 * and guard_script is injected into each. The ShellTest fixture then drives auxiliary::open with
 * fake requests, whose window stays hidden until a run_pending step learns its first document's
 * origin. Only documents of the app origin are shown and registered in the lifecycle record, which
 * admits three at a time. Build failures, the window's own handlers and a lost web process are
 * covered last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_document_window.hpp"
#include "unit/guard_fixture.hpp"
#include "windows/document_windows.hpp"
#include "windows/model/auxiliary.hpp"
#include "windows/model/print_state.hpp"

namespace tarnwick::auxiliary {
namespace {

using guard_fixture::app_url;

// Only about:blank, at most with a fragment, and blob URLs of the app origin become document
// windows, and only they pass the filter. Any http(s) page, the app's own included, goes external.
// A query, a foreign blob, javascript: or an unparseable string is refused. With the second
// argument true, every URL is refused silently.
TEST(DocumentWindowDecisions, NewWindowKindAndDocumentFilter) {
    const std::string blob = "blob:" + std::string(config::kAppOrigin) + "/0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f";
    const struct {
        std::string url;
        NewWindow kind;
        FilterVerdict filtered;
    } cases[] = {
        {"about:blank", NewWindow::document_window, FilterVerdict::allow},
        {"about:blank#page-2", NewWindow::document_window, FilterVerdict::allow},
        {blob, NewWindow::document_window, FilterVerdict::allow},
        {"about:blank?x=1", NewWindow::refused, FilterVerdict::refuse_with_notice},
        {"blob:https://example.com/0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f", NewWindow::refused,
         FilterVerdict::refuse_with_notice},
        {app_url("/settings/providers"), NewWindow::external, FilterVerdict::refuse_with_notice},
        {"https://example.com/", NewWindow::external, FilterVerdict::refuse_with_notice},
        {"javascript:alert(1)", NewWindow::refused, FilterVerdict::refuse_with_notice},
        {"not a url", NewWindow::refused, FilterVerdict::refuse_with_notice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(new_window_kind(c.url), c.kind) << c.url;
        EXPECT_EQ(document_filter(c.url, false), c.filtered) << c.url;
        EXPECT_EQ(document_filter(c.url, true), FilterVerdict::refuse_silently) << c.url;
    }
}

TEST(DocumentWindowDecisions, LabelsAndTheGuardScript) {
    const std::string made = label("0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f");
    // The label is "aux-" plus the given id, so a 36-character id gives 40 characters.
    EXPECT_EQ(made, "aux-0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f");
    EXPECT_EQ(made.size(), 40U);
    const std::string script = guard_script();
    // Only these fragments are checked, not the full script text.
    for (const char* part : {"window.top !== window", "invoke(\"print_document\", {})",
                             "window.print = ", "window.close = ", "closeRequested && completed"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
}

class DocumentWindows : public guard_fixture::ShellTest {
protected:
    std::shared_ptr<platform::Window> open_one(fake::FakeNewWindowRequest& request) {
        return auxiliary::open(app, request);
    }
    // Counts the windows registered in the lifecycle record, read under its lock.
    std::size_t registered() { return lifecycle_lock().lock()->auxiliary_windows.size(); }
};

TEST_F(DocumentWindows, ThreeOpenAndTheFourthIsRefused) {
    connect();
    // The first window takes the page's open reload challenge, and the page hears it withdrawn.
    const auto challenge = lifecycle_lock().lock()->request(lifecycle::Action::reload, clock.now());
    ASSERT_TRUE(challenge);
    std::vector<std::shared_ptr<platform::Window>> windows;
    for (int i = 0; i < 3; ++i) {
        fake::FakeNewWindowRequest request(desktop, "about:blank");
        auto window = open_one(request);
        ASSERT_TRUE(window) << i;
        ASSERT_TRUE(request.options);
        EXPECT_EQ(request.options->title, "Tarnwick \u2014 Document");
        EXPECT_EQ(request.options->width, 960);
        EXPECT_EQ(request.options->height, 720);
        EXPECT_EQ(request.options->initialization_script, guard_script());
        EXPECT_EQ(window->label().rfind("aux-", 0), 0U);
        EXPECT_FALSE(desktop.fake_window(window->label())->visible) << "hidden until its first document is known";
        windows.push_back(window);
    }
    // This pending step learns each window's first document, then shows the window and gives it
    // its message handler.
    desktop.run_pending();
    for (const auto& window : windows) {
        EXPECT_TRUE(desktop.fake_window(window->label())->visible);
        EXPECT_TRUE(desktop.fake_window(window->label())->view.message_handler) << "the window has its own gate";
    }
    EXPECT_TRUE(challenge_id().empty());
    const auto released = events(guarded::kReleaseEvent);
    // One release event for the one open challenge, naming its id, although three windows opened.
    ASSERT_EQ(released.size(), 1U);
    EXPECT_NE(released.front().find(challenge->id), std::string::npos);
    EXPECT_EQ(registered(), 3U);

    // The fourth is refused with the lifecycle's text, and takes nothing.
    lifecycle_lock().lock()->pending = lifecycle::Pending{"c-4", clock.now(), lifecycle::Action::quit};
    fake::FakeNewWindowRequest fourth(desktop, "about:blank");
    const auto refused = open_one(fourth);
    ASSERT_TRUE(refused);
    desktop.run_pending();
    EXPECT_FALSE(refused->alive()) << "the fourth window is closed unseen";
    EXPECT_FALSE(desktop.fake_window(refused->label())->view.message_handler);
    // The refusal produces exactly one notice, the lifecycle's document-window text.
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{std::string(lifecycle::kDocumentWindowRefused)}));
    EXPECT_EQ(challenge_id(), "c-4");
    EXPECT_EQ(registered(), 3U);

    // Closing one makes room again.
    (void)windows.front()->close();
    // closed() reports the close so the label leaves the record; a new window then brings the
    // count back to three.
    closed(app, windows.front()->label());
    fake::FakeNewWindowRequest again(desktop, "about:blank");
    EXPECT_TRUE(open_one(again));
    desktop.run_pending();
    EXPECT_EQ(registered(), 3U);
}

TEST_F(DocumentWindows, OnlyTheApplicationOriginsFramesGetAWindow) {
    connect();
    // What the first document's origin may be when a frame of another origin asked, or when it
    // could not be read: none of them shows a window, takes a place or says anything.
    for (const char* origin : {"https://example.com", "http://127.0.0.1", "null", ""}) {
        SCOPED_TRACE(origin);
        // Four tries per origin, one more than the three admitted, show that foreign windows take
        // no place.
        for (int i = 0; i < 4; ++i) {
            fake::FakeNewWindowRequest foreign(desktop, "about:blank");
            foreign.first_origin = origin;
            const auto window = open_one(foreign);
            ASSERT_TRUE(window);
            desktop.run_pending();
            EXPECT_FALSE(window->alive());
            EXPECT_FALSE(desktop.fake_window(window->label())->visible);
            EXPECT_FALSE(desktop.fake_window(window->label())->view.message_handler);
        }
        EXPECT_EQ(registered(), 0U);
    }
    EXPECT_TRUE(settle_notices().empty());

    // The application's own request still gets its window afterwards; one that is gone before
    // its first document is known is left alone.
    fake::FakeNewWindowRequest own(desktop, "about:blank");
    own.first_origin = std::string(config::kAppOrigin);
    const auto window = open_one(own);
    fake::FakeNewWindowRequest vanished(desktop, "about:blank");
    const auto gone = open_one(vanished);
    ASSERT_TRUE(window && gone);
    (void)gone->close();
    desktop.run_pending();
    EXPECT_TRUE(desktop.fake_window(window->label())->visible);
    EXPECT_EQ(registered(), 1U);
    EXPECT_TRUE(settle_notices().empty());
}

TEST_F(DocumentWindows, AWindowThatCannotBeCompletedIsUnregistered) {
    fake::FakeNewWindowRequest broken(desktop, "about:blank");
    broken.fail_build = true;
    // A build failure makes open return null, registers nothing and posts kBuildFailed at once.
    EXPECT_FALSE(open_one(broken));
    EXPECT_EQ(registered(), 0U);
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kBuildFailed}));

    fake::FakeNewWindowRequest gone(desktop, "about:blank");
    gone.view_gone = true;
    EXPECT_FALSE(open_one(gone));
    desktop.run_pending();
    EXPECT_EQ(registered(), 0U);
    // Its options were built even though open returned null; the second pending step below must
    // not repeat the notice.
    ASSERT_TRUE(gone.options);
    desktop.run_pending();
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kBuildFailed})) << "no second notice";
}

TEST_F(DocumentWindows, OtherRequestsAndAnUnusableRecordAreDeniedSilently) {
    fake::FakeNewWindowRequest page(desktop, app_url("/dashboard"));
    // A request for an app page is no document window, so open returns null without building
    // options.
    EXPECT_FALSE(open_one(page));
    // Once the lifecycle lock is poisoned even about:blank is denied, with no options and no
    // notice.
    lifecycle_lock().poison_for_testing();
    fake::FakeNewWindowRequest blank(desktop, "about:blank");
    EXPECT_FALSE(open_one(blank));
    EXPECT_FALSE(page.options);
    EXPECT_FALSE(blank.options);
    EXPECT_TRUE(settle_notices().empty());
}

TEST_F(DocumentWindows, TheWindowsHandlersFilterDenyAndUnregister) {
    fake::FakeNewWindowRequest request(desktop, "about:blank");
    auto window = open_one(request);
    ASSERT_TRUE(window);
    desktop.run_pending();
    const auto& options = *request.options;
    // Navigation inside the window follows the filter: about:blank passes, and an app page is
    // refused with kFilterRefused.
    EXPECT_TRUE(options.navigation("about:blank"));
    EXPECT_FALSE(options.navigation(app_url("/settings")));
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kFilterRefused}));
    fake::FakeNewWindowRequest nested(desktop, "about:blank");
    // Nested new windows are denied, and a camera request is answered false.
    EXPECT_FALSE(options.handlers.new_window(nested));
    EXPECT_FALSE(nested.options);
    bool granted = true;
    options.handlers.permission({platform::MediaKind::camera}, [&granted](bool answer) { granted = answer; });
    EXPECT_FALSE(granted);
    EXPECT_TRUE(options.handlers.close_requested());

    options.page_close();
    // The page's close takes effect in run_pending; after destroyed() nothing stays registered.
    desktop.run_pending();
    EXPECT_FALSE(window->alive());
    options.destroyed();
    EXPECT_EQ(registered(), 0U);
}

// Its web process ended: the document cannot come back, so the window closes (after its print)
// and the user is told; a window never shown goes unseen.
TEST_F(DocumentWindows, AWindowWhoseWebProcessEndedIsClosedAndTheUserTold) {
    connect();
    fake::FakeNewWindowRequest shown(desktop, "about:blank");
    auto window = open_one(shown);
    ASSERT_TRUE(window);
    desktop.run_pending();
    ASSERT_EQ(registered(), 1U);
    // The window supplies a process_lost handler, invoked below as its web process ending.
    ASSERT_TRUE(shown.options->process_lost);

    // While it prints, the close waits for the print's end.
    auto& prints = app.state<printing::PrintState>();
    // A print in progress on this window makes the close wait.
    const auto print = printing::begin(prints, lifecycle_lock(), window->label());
    ASSERT_TRUE(print);
    shown.options->process_lost();
    desktop.run_pending();
    EXPECT_TRUE(window->alive());
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kProcessLost}));
    // finish returns this label because its window was waiting to close.
    EXPECT_EQ(printing::finish(prints, lifecycle_lock(), *print), window->label()) << "closed when the print ends";

    fake::FakeNewWindowRequest again(desktop, "about:blank");
    auto second = open_one(again);
    ASSERT_TRUE(second);
    desktop.run_pending();
    // With no print running, the close happens in the same pending step.
    again.options->process_lost();
    desktop.run_pending();
    EXPECT_FALSE(second->alive());
    again.options->destroyed();
    // Each shown window whose process was lost gives one kProcessLost notice.
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kProcessLost, kProcessLost}));

    fake::FakeNewWindowRequest unseen(desktop, "about:blank");
    // A foreign first document keeps this window unshown, so its loss closes it silently.
    unseen.first_origin = "https://example.com";
    auto hidden = open_one(unseen);
    ASSERT_TRUE(hidden);
    unseen.options->process_lost();
    desktop.run_pending();
    EXPECT_FALSE(hidden->alive());
    // Only the two earlier notices remain.
    EXPECT_EQ(settle_notices().size(), 2U) << "nothing said about a window never shown";
}

}  // namespace
}  // namespace tarnwick::auxiliary
