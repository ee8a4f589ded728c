// Background activity and attention for an incoming call, the fan-out order of an accepted
// report, page starts, process loss and exit, on the fake desktop.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "presence/background.hpp"
#include "presence/model/leases_attention.hpp"
#include "presence/model/leases_background.hpp"
#include "startup/run.hpp"
#include "unit/call_presence_fixture.hpp"

namespace tarnwick {
namespace {

using call_presence_fixture::Presence;
using Lines = std::vector<std::string>;

// Reports with the call reason but neither ready nor a token still start background activity. Two
// such reports before a settle post a single step, which begins the activity once under the reason
// text.
TEST(CallPresenceBackground, ACallWithoutReadyOrTokenBeginsOneActivity) {
    Presence p;
    p.report(std::nullopt, true, false);
    p.report(std::nullopt, true, false);
    EXPECT_EQ(p.settle(), 1) << "two reports with the call post one step";
    ASSERT_TRUE(p.process->token);
    EXPECT_EQ(*p.process->token, "Tarnwick communications call");
    EXPECT_EQ(p.process->begins, 1);
}

// Call, no call and call again are sent before any settle; only the latest posted step acts, so
// the activity begins once and is never ended. Generation 4 counts the page start's reset and the
// three changes.
TEST(CallPresenceBackground, QuickCallNoCallCallLeavesOneActivity) {
    Presence p;
    p.report(std::nullopt);
    p.no_call();
    p.report(std::nullopt);
    p.settle();
    EXPECT_TRUE(p.process->active());
    EXPECT_EQ(p.process->begins, 1) << "only the latest step acts";
    EXPECT_EQ(p.process->ends, 0);
    auto lease = p.app().state<background::BackgroundState>().lease->lock();
    EXPECT_TRUE(lease->applied);
    EXPECT_EQ(lease->generation, 4u) << "the page start's reset and three changes";
}

// A process-loss reset acts at once, so a report's still-queued step finds its generation stale
// and begins nothing. The exit reset is posted, so it runs after the queued change step and ends
// the activity that step began.
TEST(CallPresenceBackground, AStepQueuedBeforeAResetLeavesNoActivity) {
    Presence p;
    // The process-loss reset acts at once, so the step still queued finds its generation stale.
    p.report(std::nullopt);
    attention::process_loss_handle(p.app()).clear();
    p.settle();
    EXPECT_EQ(p.process->begins, 0);
    // The exit reset is itself a posted step: it runs after the change step and ends it.
    p.report(std::nullopt);
    background::shutdown(p.app());
    p.settle();
    EXPECT_FALSE(p.process->active());
    auto lease = p.app().state<background::BackgroundState>().lease->lock();
    EXPECT_FALSE(lease->wanted);
    EXPECT_FALSE(lease->applied);
}

// A report or reset at the largest generation leaves it there instead of wrapping. The apply
// calls, with each value given twice, leave one begin and one end.
TEST(CallPresenceBackground, GenerationsAndApplySaturateAndStayIdempotent) {
    background::Lease lease;
    lease.generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(lease.report(true), std::numeric_limits<std::uint64_t>::max());
    lease.reset();
    EXPECT_EQ(lease.generation, std::numeric_limits<std::uint64_t>::max());

    fake::FakeProcessActivity activity;
    background::apply(activity, false);
    background::apply(activity, false);
    background::apply(activity, true);
    background::apply(activity, true);
    EXPECT_EQ(activity.begins, 1);
    EXPECT_EQ(activity.ends, 1);
}

// The fan-out re-check: the lifecycle lock was released between acceptance and each step.
TEST(CallPresence, AStaleDocumentOrSequenceChangesNothing) {
    Presence p;
    const std::string token = uuid::v4();
    {
        auto activity = p.app().state<ShellState>().activity.lock();
        auto report = lifecycle::Activity{};
        report.document_session_id = p.document;
        report.sequence = 1;
        report.ready = true;
        report.knowledge = lifecycle::Knowledge::known;
        report.busy_reasons = {lifecycle::BusyReason::call};
        report.incoming_call_token = token;
        // The report is accepted straight through the lifecycle lock, so no fan-out steps are
        // queued; the calls below then run each reconcile by hand.
        ASSERT_TRUE(activity->accept(report, p.shell.clock.now()));
    }
    p.opt_in();
    p.journal.clear();
    struct Case {
        const char* name;
        std::string document;
        std::uint64_t sequence;
    };
    // The first case names another document, and the second repeats the current document with
    // sequence 0, older than the accepted sequence 1.
    for (const Case& c : {Case{"other document", uuid::v4(), 1}, Case{"older sequence", p.document, 0}}) {
        background::accepted_report(p.app(), c.document, c.sequence);
        attention::accepted_report(p.app(), c.document, c.sequence);
        notifications::accepted_report(p.app(), c.document, c.sequence);
        EXPECT_EQ(p.settle(), 0) << c.name;
    }
    {
        auto activity = p.app().state<ShellState>().activity.lock();
        // The document and sequence now match, but the page counts as disconnected, so each
        // re-check must still refuse it.
        activity->connected = false;
    }
    background::accepted_report(p.app(), p.document, 1);
    attention::accepted_report(p.app(), p.document, 1);
    notifications::accepted_report(p.app(), p.document, 1);
    EXPECT_EQ(p.settle(), 0) << "a disconnected page";
    // The journal is empty, so no fake received any call from the refused reconciles.
    EXPECT_EQ(p.journal.lines(), Lines{});
}

// A call reported while the app is already active counts as attended without any request. Later
// reports of the same token, even after a report with no call, raise no bounce.
TEST(CallPresenceAttention, TokenWhileActiveIsAttendedWithoutARequest) {
    Presence p;
    p.attention->active = true;
    const std::string t = uuid::v4();
    p.report(t);
    p.settle();
    EXPECT_TRUE(p.attention->requests.empty());
    p.attention->active = false;
    p.report(t);
    p.no_call();
    p.report(t);
    p.settle();
    EXPECT_TRUE(p.attention->requests.empty()) << "an attended call does not bounce again";
}

TEST(CallPresenceAttention, TokenNoneTokenMakesOneRequestAndNoneWithdrawsIt) {
    Presence p;
    const std::string t = uuid::v4();
    p.report(t);
    p.report(t);
    // Two reports of one token before a settle give two steps: the background change and a single
    // coalesced attention reconcile.
    EXPECT_EQ(p.settle(), 2) << "the background step and one reconcile for both reports";
    EXPECT_EQ(p.attention->requests, std::vector<std::int64_t>{1});
    p.no_call();
    p.settle();
    EXPECT_TRUE(p.attention->outstanding.empty());
    p.report(t);
    p.settle();
    // The same token returns after a report with no call and raises no new request; the request
    // list still holds only the first id.
    EXPECT_EQ(p.attention->requests, std::vector<std::int64_t>{1});
}

TEST(CallPresenceAttention, ASecondCallCancelsTheFirstRequestBeforeRaisingItsOwn) {
    Presence p;
    p.report(uuid::v4());
    p.settle();
    p.journal.clear();
    p.report(uuid::v4());
    p.settle();
    // The journal shows the first call's request being cancelled before the second is raised.
    EXPECT_EQ(p.journal.lines(), (Lines{"attention:cancel:1", "attention:request:2"}));
}

// report returns true only when a reconcile must be queued, so a second report coalesces into the
// pending one. After close, a report queues only a withdrawal: the reconcile cancels request 7 and
// raises nothing. take_for_shutdown hands back the outstanding request and clears active.
TEST(CallPresenceAttention, ReportsCoalesceAndClosingOnlyWithdraws) {
    attention::Lease lease;
    EXPECT_TRUE(lease.report("doc", 1, "t"));
    EXPECT_FALSE(lease.report("doc", 2, "t")) << "a queued reconcile coalesces";
    const auto change = lease.reconcile({"doc", true, 2, "t"});
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->raise);
    lease.request = 7;
    lease.close();
    EXPECT_TRUE(lease.report("doc", 3, "t2")) << "after close a report only queues the withdrawal";
    EXPECT_FALSE(lease.wanted);
    const auto withdrawal = lease.reconcile({"doc", true, 3, "t2"});
    ASSERT_TRUE(withdrawal);
    EXPECT_EQ(withdrawal->cancel, 7);
    EXPECT_FALSE(withdrawal->raise);
    lease.request = 8;
    EXPECT_EQ(lease.take_for_shutdown(), 8);
    EXPECT_FALSE(lease.active);
}

TEST(CallPresence, FanOutRunsBackgroundThenAttentionThenNotifications) {
    Presence p;
    p.opt_in();
    p.journal.clear();
    p.report(uuid::v4());
    p.settle();
    // An accepted report reaches the three effects in a fixed order: background, then attention,
    // then notifications.
    EXPECT_EQ(p.journal.lines(), (Lines{"background:begin", "attention:request:1", "notifications:add"}));
}

TEST(CallPresence, APageStartEndsAllThreeEffects) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    p.settle();
    p.journal.clear();
    p.start_page();
    p.settle();
    // A page start ends the effects in reverse: the notice first, then the attention request, then
    // the background activity.
    EXPECT_EQ(p.journal.lines(), (Lines{"notifications:remove", "attention:cancel:1", "background:end"}));
}

// On exit the notification is withdrawn at once, while attention and background end in posted
// steps. The service's answers are detached. Later reports still start background activity, but
// attention and notifications no longer follow.
TEST(CallPresence, ExitEndsAttentionThenTheNotificationThenBackground) {
    Presence p;
    p.opt_in();
    p.report(uuid::v4());
    p.settle();
    p.journal.clear();
    run_event(p.app(), {platform::LoopEventKind::Exit, nullptr});
    // The notification is withdrawn at once; attention and background end in posted steps,
    // attention's first.
    p.settle();
    EXPECT_EQ(p.journal.lines(), (Lines{"notifications:remove", "attention:cancel:1", "background:end"}));
    EXPECT_FALSE(p.center->handler) << "the service's answers are detached";
    p.journal.clear();
    p.report(uuid::v4());
    p.settle();
    EXPECT_EQ(p.journal.lines(), (Lines{"background:begin"}))
        << "after exit began only background follows reports (its shutdown step has run)";
}

TEST(CallPresence, ProcessLossClearsAllThreeAndIgnoresTheLostDocument) {
    Presence p;
    p.opt_in();
    const std::string t = uuid::v4();
    p.report(t);
    p.settle();
    p.journal.clear();
    attention::process_loss_handle(p.app()).clear();
    // Process loss ends all three without a settle, in the order attention, background,
    // notifications. Reports from the lost document then start only background activity, until a
    // new page start brings back all three, with the next request id.
    EXPECT_EQ(p.journal.lines(), (Lines{"attention:cancel:1", "background:end", "notifications:remove"}));
    p.journal.clear();
    p.report(uuid::v4());
    p.settle();
    EXPECT_EQ(p.journal.lines(), (Lines{"background:begin"})) << "attention and notifications ignore the lost document";
    p.start_page();
    p.settle();
    p.journal.clear();
    p.report(t);
    p.settle();
    EXPECT_EQ(p.journal.lines(), (Lines{"background:begin", "attention:request:2", "notifications:add"}));
}

// The handle is cleared after the presence that created it has been destroyed; it must do nothing
// rather than touch freed state.
TEST(CallPresence, AProcessLossHandleOutlivingItsStatesDoesNothing) {
    attention::ProcessLossHandle handle;
    {
        Presence p;
        handle = attention::process_loss_handle(p.app());
    }
    handle.clear();
}

// Poisoning the attention lease drops only the attention request. Background and notifications
// still act, and a process loss still ends the background activity.
TEST(CallPresence, PoisonedLeasesStopOnlyTheirOwnEffect) {
    Presence p;
    p.opt_in();
    p.app().state<attention::AttentionState>().lease->poison_for_testing();
    p.journal.clear();
    p.report(uuid::v4());
    p.settle();
    EXPECT_EQ(p.journal.lines(), (Lines{"background:begin", "notifications:add"}));
    attention::process_loss_handle(p.app()).clear();
    EXPECT_FALSE(p.process->active());
}

}  // namespace
}  // namespace tarnwick
