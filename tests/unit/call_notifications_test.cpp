// The call-notification lease and its bridge to the notification service, on the fakes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "presence/model/leases_notifications.hpp"
#include "unit/call_presence_fixture.hpp"

namespace tarnwick {
namespace {

using call_presence_fixture::Presence;
using notifications::Counter;
using Ids = std::vector<std::string>;

// Before the opt-in the token is only recorded: one incoming report is counted, the stage stays
// empty and nothing is posted. After opting in, the same token's next report is posted once. Later
// reports of that token post nothing more, and a report with no call withdraws the notice by its
// identifier.
TEST(CallNotifications, ATokenWhileOptedOutIsCountedAndOptingInThenNotifies) {
    Presence p;
    const std::string t = uuid::v4();
    p.report(t);
    // The notification work of a report runs as a posted step, so nothing can reach the fake
    // center until settle runs the desktop's pending steps.
    p.settle();
    EXPECT_TRUE(p.center->added.empty());
    // lease_copy locks the lease and copies it, so each call reads a fresh snapshot rather than a
    // view that later steps could change.
    EXPECT_EQ(p.lease_copy().count_of(Counter::incoming_reports), 1u);
    EXPECT_EQ(p.lease_copy().stage, "");

    p.opt_in();
    // The stored preference turns true only after the fixture's opt_in has answered the
    // authorisation question with a grant.
    EXPECT_EQ(p.defaults->values.at("TarnwickCommsIncomingNotifications"), true);
    p.report(t);
    p.settle();
    ASSERT_EQ(p.center->added.size(), 1u);
    const auto& posted = p.center->added[0];
    EXPECT_EQ(posted.identifier, "tarnwick-comms-incoming-id1");
    EXPECT_EQ(posted.title, "Tarnwick");
    EXPECT_EQ(posted.body, "Incoming call. Open Tarnwick to respond.");
    EXPECT_EQ(posted.action_identifier, "tarnwick-open-comms");
    EXPECT_EQ(posted.action_title, "Open Tarnwick");
    // Only the presence of an expiry is checked here, not a particular value.
    EXPECT_TRUE(posted.expiry) << "a restart cannot find this run's notifications to withdraw them";
    EXPECT_EQ(p.lease_copy().stage, "presentation-requested");
    // complete() with no argument is the fake service's success answer. Until it arrives the stage
    // stays at presentation-requested; compare the error answer in the service-error test.
    p.center->complete();
    EXPECT_EQ(p.lease_copy().stage, "os-accepted");

    // Two reports of the already accepted call, settled together, must not add a second notice.
    p.report(t);
    p.report(t);
    p.settle();
    EXPECT_EQ(p.center->added.size(), 1u) << "a settled call is not notified again";
    // no_call reports without the call reason and without a token, which withdraws the current
    // notice by the identifier it was posted under.
    p.no_call();
    EXPECT_EQ(p.center->removed, Ids{"tarnwick-comms-incoming-id1"});
}

// Two reports are sent before any settle, so the first call's submit step is still queued when the
// second call arrives. The second call withdraws the first notice at once, marks the first token
// as settled and takes the next identifier. When the queued step finally runs it finds its notice
// is no longer current and sends nothing.
TEST(CallNotifications, ASecondCallInFlightSettlesAndWithdrawsTheFirst) {
    Presence p;
    p.opt_in();
    const std::string first = uuid::v4();
    p.report(first);  // the submit step is still deferred
    p.report(uuid::v4());
    // The withdrawal is seen before any settle, so it happens during the second report itself
    // rather than in a posted step.
    EXPECT_EQ(p.center->removed, Ids{"tarnwick-comms-incoming-id1"});
    auto lease = p.lease_copy();
    ASSERT_TRUE(lease.settled);
    // The settled record names the first call's token, and the current notice already carries the
    // second identifier from the fixture's counter.
    EXPECT_EQ(lease.settled->token, first);
    ASSERT_TRUE(lease.notice);
    EXPECT_EQ(lease.notice->identifier, "tarnwick-comms-incoming-id2");
    p.settle();
    // Only the second identifier reaches the service; the first call's queued step finds a notice
    // that is no longer current and drops it.
    ASSERT_EQ(p.center->added.size(), 1u) << "the first notice is dropped at its submit step";
    EXPECT_EQ(p.center->added[0].identifier, "tarnwick-comms-incoming-id2");

    // The memory holds one pair: the first call coming back is notified again.
    p.report(first);
    p.settle();
    EXPECT_EQ(p.center->added.size(), 2u);
}

TEST(CallNotifications, APageStartBeforeTheSubmitStepSendsNothing) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    // The page start comes after the report but before its submit step has run, so the queued
    // notice belongs to a document that no longer exists.
    p.start_page();
    EXPECT_TRUE(p.center->added.empty());
    EXPECT_EQ(p.center->removed, (Ids{"tarnwick-comms-incoming-id1", "tarnwick-comms-incoming-id1"}))
        << "withdrawn by the page start and again by the submit step";
    // The stage stays at queued because the dropped submit step never advanced it.
    EXPECT_EQ(p.lease_copy().stage, "queued");
}

// The lease records the submission but posts nothing, so suppression by the focused main window
// happens after the submit step.
TEST(CallNotifications, AForegroundMainWindowSuppressesThePresentation) {
    Presence p;
    p.opt_in();
    p.main->focused = true;
    p.report(uuid::v4());
    p.settle();
    EXPECT_TRUE(p.center->added.empty());
    EXPECT_EQ(p.lease_copy().stage, "foreground-suppressed");
    EXPECT_EQ(p.lease_copy().count_of(Counter::submitted), 1u);
}

TEST(CallNotifications, AServiceErrorIsReportedByTheStatus) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    p.settle();
    // A completion carrying an error string turns the stage to os-error and sets the delivery
    // failure that the status text reports.
    p.center->complete(std::string("refused"));
    EXPECT_EQ(p.lease_copy().stage, "os-error");
    EXPECT_TRUE(p.lease_copy().delivery_failed);
    EXPECT_TRUE(p.center->removed.empty()) << "the notice is still the current one";
}

// Two enables within one epoch share one authorisation question, and both return the same status
// text. The disable that follows starts a new epoch, so the grant that arrives later belongs to
// the old one and changes nothing. The only write to the defaults is the disable's false, so a
// true is stored only once a grant is accepted.
TEST(CallNotifications, EnableTwiceAsksOnceAndAnOldEpochAnswerIsIgnored) {
    Presence p;
    const auto first = notifications::enable(p.app());
    const auto second = notifications::enable(p.app());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, "Checking that the desktop's notification service can show call notifications.");
    EXPECT_EQ(*second, *first);
    p.settle();
    // The enable calls post their question as a step, so it is counted only after settle.
    EXPECT_EQ(p.center->authorization_questions.size(), 1u);

    const auto off = notifications::disable(p.app());
    ASSERT_TRUE(off);
    EXPECT_EQ(*off,
              "Call notifications are off. Tarnwick's window is still marked as needing attention for incoming calls.");
    p.center->answer_authorization(true);
    p.settle();
    auto lease = p.lease_copy();
    EXPECT_FALSE(lease.authorized) << "the answer belongs to the epoch before disable";
    EXPECT_FALSE(lease.opt_in);
    EXPECT_EQ(p.defaults->writes,
              (std::vector<std::pair<std::string, bool>>{{"TarnwickCommsIncomingNotifications", false}}));
    // Turning notifications off opens no dialog; the text returned by disable is the only message.
    EXPECT_TRUE(p.shell.desktop.boxes.empty());
}

// A refused authorisation keeps the user's intent for this run while the stored preference reads
// false. The menu is refreshed once, and a dialog explains the refusal. Choosing its custom button
// opens the service's settings through a posted step.
TEST(CallNotifications, ARefusalKeepsTheOptInForThisRunAndExplains) {
    Presence p;
    int refreshes = 0;
    // The menu refresh hook is replaced with a counter, so the refusal's single refresh can be
    // checked.
    p.app().state<notifications::NotificationState>().menu_refresh = [&refreshes](App&) { ++refreshes; };
    (void)notifications::enable(p.app());
    p.settle();
    p.center->answer_authorization(false);
    p.settle();
    EXPECT_TRUE(notifications::intended(p.app()));
    EXPECT_FALSE(p.defaults->values.at("TarnwickCommsIncomingNotifications"));
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(p.shell.desktop.boxes.size(), 1u);
    const auto& box = p.shell.desktop.boxes[0].box;
    EXPECT_EQ(box.title, "Notifications are off");
    EXPECT_EQ(box.text,
              "The desktop's notification service is not available to Tarnwick, so you won't be alerted to incoming "
              "calls. Make sure one is running and that notifications are allowed in your desktop's notification "
              "settings.");
    EXPECT_EQ(box.buttons, platform::Buttons::ok_cancel_custom("Open Notification Settings", "Not Now"));
    p.shell.desktop.answer_box_label("Open Notification Settings");
    p.settle();
    EXPECT_EQ(p.center->settings_opened, 1);
}

// With every defaults write failing, the opt-in still takes effect for this run and a dialog says
// the choice was not saved. The disable that follows also fails to save and adds a second dialog.
// Once writes succeed again, opting in adds no dialog.
TEST(CallNotifications, AChoiceThatCannotBeStoredHoldsForTheRunAndIsSaid) {
    Presence p;
    p.defaults->fail_writes = true;
    p.opt_in();
    EXPECT_TRUE(notifications::intended(p.app()));
    ASSERT_EQ(p.shell.desktop.boxes.size(), 1u);
    EXPECT_EQ(p.shell.desktop.boxes[0].box.title, "Tarnwick");
    EXPECT_EQ(p.shell.desktop.boxes[0].box.text, notifications::kPreferenceNotSaved);
    p.shell.desktop.answer_box_ok();
    p.settle();

    // Switching off is a choice as well; one the folder takes again says nothing.
    (void)notifications::disable(p.app());
    p.settle();
    EXPECT_FALSE(notifications::intended(p.app()));
    // The failed save of the disable raised the second dialog.
    EXPECT_EQ(p.shell.desktop.boxes.size(), 2u);
    p.defaults->fail_writes = false;
    p.opt_in();
    // Still two dialogs: a write that succeeds stays silent.
    EXPECT_EQ(p.shell.desktop.boxes.size(), 2u);
}

// After shutdown, enable is refused with the closing text. On a separate presence whose lease is
// poisoned, every entry point falls back to a fixed "unavailable" text, intended reads false and
// diagnostics gives nothing.
TEST(CallNotifications, ClosingRefusesEnableAndPoisonAnswersFixedTexts) {
    Presence p;
    notifications::shutdown(p.app());
    const auto closing = notifications::enable(p.app());
    ASSERT_FALSE(closing);
    EXPECT_EQ(closing.error(), "The app is closing");

    Presence q;
    q.app().state<notifications::NotificationState>().lease->poison_for_testing();
    EXPECT_EQ(notifications::enable(q.app()).error(), "Notification state unavailable");
    EXPECT_EQ(notifications::disable(q.app()).error(), "Notification state unavailable");
    EXPECT_EQ(notifications::status(q.app()), "Notification state unavailable.");
    EXPECT_FALSE(notifications::intended(q.app()));
    EXPECT_FALSE(notifications::diagnostics(q.app()));
}

// Each row sets the four flags on a fresh lease and expects one text. A pending request gives the
// waiting text even with every other flag on, and the delivery-failure text appears only when
// opted in and authorised.
TEST(CallNotifications, StatusTextsFollowTheLease) {
    const platform::Texts& texts = platform::texts();
    struct Case {
        bool requesting, opt_in, authorized, failed;
        const char* text;
    };
    const Case cases[] = {
        {true, true, true, false, "Waiting for the desktop's notification service to answer."},
        {false, false, true, false, "Call notifications are off. Turn them on to be alerted when a call comes in."},
        {false, true, false, false,
         "The desktop's notification service is not showing notifications from Tarnwick. Make sure one is running "
         "and that notifications are allowed in your desktop's notification settings."},
        {false, true, true, true,
         "The desktop did not show the last call notification. Check do-not-disturb and your desktop's "
         "notification settings."},
        {false, true, true, false,
         "Call notifications are on. Clicking one brings Tarnwick to the front; it does not answer the call."},
    };
    for (const Case& c : cases) {
        notifications::Lease lease;
        lease.requesting = c.requesting;
        lease.opt_in = c.opt_in;
        lease.authorized = c.authorized;
        lease.delivery_failed = c.failed;
        EXPECT_EQ(lease.status_text(texts), c.text);
    }
}

// status is called from a second thread while the fake no longer grants the permission at once. It
// gives the not-showing text and withdraws the posted notice. The join comes before text is read,
// so the write from the other thread is complete.
TEST(CallNotifications, StatusReadsThePermissionAgainOffTheMainThread) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    p.settle();
    // From here on the fake answers a permission query as withdrawn.
    p.center->status_answer_at_once = false;  // permission withdrawn meanwhile
    std::string text;
    std::thread runtime([&]() { text = notifications::status(p.app()); });
    runtime.join();
    EXPECT_EQ(text,
              "The desktop's notification service is not showing notifications from Tarnwick. Make sure one is "
              "running and that notifications are allowed in your desktop's notification settings.");
    EXPECT_EQ(p.center->removed, Ids{"tarnwick-comms-incoming-id1"});
}

// A click with an unknown action posts no step at all. The default action on the settings route is
// rejected as stale and does not show the window, while the open action on the comms route shows
// it once. A click naming an identifier that is not the current notice is also rejected, so the
// stale counter reaches 2: the settings click and this one.
TEST(CallNotifications, ClicksBringTheWindowForwardOnlyOnAPrimaryRoute) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    p.settle();
    p.center->act("tarnwick-other", "tarnwick-comms-incoming-id1");
    // settle returns how many pending steps it ran; zero means the unknown action queued nothing.
    EXPECT_EQ(p.settle(), 0) << "other actions do nothing";

    p.main->view.url_ = bridge_fixture::app_url("/settings");
    p.center->act("default", "tarnwick-comms-incoming-id1");
    p.settle();
    EXPECT_EQ(p.shows, 0);
    EXPECT_EQ(p.lease_copy().stage, "stale-open-rejected");

    p.main->view.url_ = bridge_fixture::app_url("/comms");
    p.center->act("tarnwick-open-comms", "tarnwick-comms-incoming-id1");
    p.settle();
    EXPECT_EQ(p.shows, 1);
    EXPECT_EQ(p.lease_copy().stage, "open-requested");

    p.center->act("tarnwick-open-comms", "tarnwick-comms-incoming-other");
    p.settle();
    EXPECT_EQ(p.shows, 1);
    EXPECT_EQ(p.lease_copy().count_of(Counter::stale_open_rejected), 2u);
}

// With nothing stored, setup asks no status question but clears the service's call notifications
// once. With true stored, setup restores the intent and a later granted status answer authorises
// the lease. If a disable comes between setup and that answer, the answer is ignored.
TEST(CallNotifications, SetupReadsTheStoredOptInAndAnEarlierSwitchWins) {
    Presence none;  // set up with nothing stored
    EXPECT_TRUE(none.center->status_questions.empty()) << "no stored preference: no question";
    EXPECT_EQ(none.center->remove_all_calls, 1);

    Presence p;
    p.defaults->values["TarnwickCommsIncomingNotifications"] = true;
    notifications::platform::setup(p.app());
    EXPECT_TRUE(notifications::intended(p.app()));
    p.center->answer_status(true);
    EXPECT_TRUE(p.lease_copy().authorized);

    Presence q;
    q.defaults->values["TarnwickCommsIncomingNotifications"] = true;
    notifications::platform::setup(q.app());
    (void)notifications::disable(q.app());
    q.center->answer_status(true);
    EXPECT_FALSE(q.lease_copy().authorized);
}

TEST(CallNotifications, ThePermissionFollowsTheServiceForTheWholeRun) {
    // Opted in at the last run; no service answered at start-up.
    Presence p;
    p.defaults->values["TarnwickCommsIncomingNotifications"] = true;
    notifications::platform::setup(p.app());
    // Stored as opted in, but the service's start-up answer is no, so the report that follows
    // posts nothing.
    p.center->answer_status(false);
    const std::string t = uuid::v4();
    p.report(t);
    p.settle();
    EXPECT_TRUE(p.center->added.empty());

    // The service starts: the same call's next report is notified.
    p.center->service_changed(true);
    p.report(t);
    p.settle();
    ASSERT_EQ(p.center->added.size(), 1u);
    p.center->complete();

    // It stops mid-call: the notice goes with it, and the call is not notified again.
    p.center->service_changed(false);
    // When the service stops, the notice is withdrawn and the lease forgets it at the same moment,
    // without a settle.
    EXPECT_EQ(p.center->removed, Ids{"tarnwick-comms-incoming-id1"});
    EXPECT_FALSE(p.lease_copy().notice);
    p.center->service_changed(true);
    p.report(t);
    p.settle();
    // The service is back and the same token is reported again, yet nothing new is added: that
    // call stays settled.
    EXPECT_EQ(p.center->added.size(), 1u);

    // After exit the service's news reach nothing.
    notifications::shutdown(p.app());
    // After shutdown the fake's availability hook is empty, so later service changes reach no
    // handler.
    EXPECT_FALSE(p.center->availability);
}

// With every counter and the epoch at the largest 64-bit value, report and enable leave them at
// that value instead of wrapping to zero. One diagnostics call returns a single snapshot that
// holds the counters, the flags and the stage together.
TEST(CallNotifications, CountersSaturateAndDiagnosticsReadOneSnapshot) {
    notifications::Lease lease;
    lease.counters.fill(std::numeric_limits<std::uint64_t>::max());
    lease.epoch = std::numeric_limits<std::uint64_t>::max();
    lease.opt_in = lease.authorized = true;
    (void)lease.report("doc", 1, "t", []() { return std::string("id"); });
    (void)lease.enable();
    // The report queued a notice, so the snapshot shows a call present, a notice in flight and the
    // stage queued.
    const auto d = lease.diagnostics();
    for (auto value : d.counters) EXPECT_EQ(value, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(lease.epoch, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(d.incoming_present);
    EXPECT_TRUE(d.notice_in_flight);
    EXPECT_EQ(d.stage, "queued");
    EXPECT_EQ(d.lines()[0],
              "Incoming notifications: opt-in=true, permission=true, incoming-present=true, "
              "notice-in-flight=true");

    // A default lease gives an empty stage and zero for every counter in the second line.
    const auto fresh = notifications::Lease{}.diagnostics().lines();
    EXPECT_EQ(fresh[1],
              "Notification pipeline: stage=, incoming-reports=0, queued=0, submitted=0, OS-accepted=0, OS-error=0, "
              "admission-rejected=0, foreground-suppressed=0, presentation-requested=0, stale-suppressed=0, "
              "opened=0, stale-open-rejected=0");
}

// The base lease permits the matching notice. Each case changes one condition on a copy and must
// then be refused. A report without a token is refused, and a lost document refuses only its own
// id, not another document's.
TEST(CallNotifications, PermitsTestsEveryConditionOfTheNotice) {
    notifications::Lease base;
    base.opt_in = base.authorized = true;
    base.incoming = notifications::Incoming{"doc", "t", 4};
    base.notice = notifications::Notice{"id", "doc", "t", true};
    ASSERT_TRUE(base.permits("id", "doc", 4, "t"));
    struct Case {
        const char* name;
        void (*change)(notifications::Lease&);
    };
    const Case cases[] = {
        {"closing", [](notifications::Lease& l) { l.closing = true; }},
        {"opted out", [](notifications::Lease& l) { l.opt_in = false; }},
        {"not authorised", [](notifications::Lease& l) { l.authorized = false; }},
        {"document lost", [](notifications::Lease& l) { l.lost_document = "doc"; }},
        {"no call", [](notifications::Lease& l) { l.incoming.reset(); }},
        {"call of another document", [](notifications::Lease& l) { l.incoming->document = "other"; }},
        {"older sequence", [](notifications::Lease& l) { l.incoming->sequence = 3; }},
        {"other token", [](notifications::Lease& l) { l.incoming->token = "t2"; }},
        {"no notice", [](notifications::Lease& l) { l.notice.reset(); }},
        {"other notice", [](notifications::Lease& l) { l.notice->identifier = "id2"; }},
        {"notice of another document", [](notifications::Lease& l) { l.notice->document = "other"; }},
        {"notice of another call", [](notifications::Lease& l) { l.notice->token = "t2"; }},
    };
    for (const Case& c : cases) {
        notifications::Lease lease = base;
        c.change(lease);
        EXPECT_FALSE(lease.permits("id", "doc", 4, "t")) << c.name;
    }
    EXPECT_FALSE(base.permits("id", "doc", 4, std::nullopt)) << "a report without token";
    // Only the lost document is refused; a loss recorded for another document does not block this
    // one.
    notifications::Lease other_lost = base;
    other_lost.lost_document = "other";
    EXPECT_TRUE(other_lost.permits("id", "doc", 4, "t"));
}

}  // namespace
}  // namespace tarnwick
