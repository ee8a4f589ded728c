/*
 * Exercises ActivityState: its defaults, navigate, request and, above all, accept, which takes an
 * activity report and a time. accept runs its checks in a fixed order and refuses at the first one
 * that fails, leaving the state untouched. The checks are validity, repeated busy reasons,
 * document, sequence, rate and challenge. On success it stores the report, decides any open
 * challenge, drops a previous approval and judges a security navigation. The *_for_testing
 * accessors let each test set internal state directly and compare whole states with ==.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <string>

#include "core/uuid.hpp"
#include "unit/lifecycle_fixture.hpp"

namespace tarnwick::lifecycle {
namespace {

using namespace fixture;

// Two default states must have different ids, so each construction draws a new id rather than
// sharing one.
TEST(LifecycleDefault, StartsWithAFreshVersion4IdAndNothingElse) {
    const ActivityState a;
    const ActivityState b;
    EXPECT_NE(a.document_session_id, b.document_session_id);
    const auto bytes = uuid::parse_hyphenated(a.document_session_id);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(uuid::to_text(*bytes), a.document_session_id);  // lowercase canonical text
    // Index 14 is the version digit in the 8-4-4-4-12 hyphenated form, so '4' marks a version-4
    // id.
    EXPECT_EQ(a.document_session_id[14], '4');

    EXPECT_TRUE(a.recent_reports_for_testing().empty() && !a.last_activity && !a.pending && !a.approval &&
                !a.navigation_approval_for_testing());
    EXPECT_TRUE(a.auxiliary_windows.empty() && a.generation_for_testing() == 0);
    EXPECT_FALSE(a.connected || a.navigated || a.ever_ready || a.committed || a.exit_allowed_for_testing() ||
                 a.download_busy || a.print_busy || a.update_busy || a.quit_confirmed_for_testing());
}

TEST(LifecycleNavigate, StartsANewDocumentAndKeepsWindowsBusyFlagsAndExitFlags) {
    ActivityState state = connected_state();
    // This sets up every kind of state: a last report with sequence 40, then a pending quit
    // challenge, an approval, a navigation approval, a window, a generation, and the busy, exit
    // and quit flags. navigate can then be seen to reset some and keep the rest.
    ASSERT_TRUE(state.accept(clean_report(state, 40), t0));
    ASSERT_TRUE(state.request(Action::quit, t0));
    state.approval = Approval{"c", state.document_session_id, t0, 40, Action::quit};
    state.navigation_approval_for_testing() = NavigationApproval{"/", state.document_session_id, t0, 40};
    state.auxiliary_windows.insert("aux-1");
    state.generation_for_testing() = 9;
    state.committed = state.exit_allowed_for_testing() = state.quit_confirmed_for_testing() = state.print_busy = true;
    const std::string old_id = state.document_session_id;

    // expected starts as a full copy and only the fields navigate must reset are changed. The ==
    // check below therefore also proves that windows, generation, print_busy, exit and quit flags
    // survive.
    ActivityState expected = state;
    state.navigate();
    expected.navigated = true;
    // The new id cannot be predicted, so it is copied in here, and its change is checked on its
    // own after the comparison.
    expected.document_session_id = state.document_session_id;
    expected.connected = false;
    expected.last_activity.reset();
    expected.pending.reset();
    expected.approval.reset();
    expected.committed = false;
    expected.navigation_approval_for_testing().reset();
    expected.recent_reports_for_testing().clear();
    EXPECT_TRUE(state == expected);
    EXPECT_NE(state.document_session_id, old_id);

    // The old document's reports no longer count; the new one starts its sequence afresh.
    state.connected = true;
    Activity stale = clean_report(state, 41);
    stale.document_session_id = old_id;
    // Sequence 41 is above the old last of 40, so the refusal can only come from the old document
    // id.
    EXPECT_EQ(error_of(state.accept(stale, t0 + 1s)), kInactiveDocument);
    // Sequence 0 is far below the old document's 40, yet it passes.
    EXPECT_TRUE(state.accept(clean_report(state, 0), t0 + 1s));
}

// Each case breaks its own check and, where it can, every later one too, so the text shows
// which check came first; a refusal changes nothing.
TEST(LifecycleAccept, RefusesInCheckOrderAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(ActivityState&)> setup;
        std::function<void(Activity&)> change;
        std::string_view error;
    };
    // Fills the rate window with 30 reports at t0. A report at t0 + 500ms falls inside it, so the
    // rate check refuses it if nothing earlier does.
    const auto rate_limited = [](ActivityState& s) { s.recent_reports_for_testing().assign(30, t0); };
    // Opens a reload challenge with its own id, so a report that carries a different challenge id
    // finds no match.
    const auto challenged = [](ActivityState& s) { s.pending = Pending{counting_id(), t0 + 1s, Action::reload}; };
    // Breaks the busy-reason, document, sequence and challenge checks at once. Sequence 1 is below
    // the base report's 5, and cases that must fail earlier apply this and then break one more
    // check.
    const auto later_checks_broken = [](Activity& r) {
        r.busy_reasons = {BusyReason::call, BusyReason::call};
        r.document_session_id = "00000000-0000-4000-8000-ffffffffffff";
        r.sequence = 1;
        r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee";
    };
    const Case cases[] = {
        {"invalid", rate_limited,
         [&](Activity& r) {
             later_checks_broken(r);
             // Protocol version 2 fails the first check, so kInvalidReport must win although every
             // later check would also refuse.
             r.protocol_version = 2;
         },
         kInvalidReport},
        {"repeated busy reason", rate_limited, later_checks_broken, kRepeatedBusyReasons},
        {"other document", rate_limited,
         [](Activity& r) {
             r.document_session_id = "00000000-0000-4000-8000-ffffffffffff";
             r.sequence = 1;
             r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee";
         },
         kInactiveDocument},
        {"right id, not connected", [](ActivityState& s) { s.connected = false; }, [](Activity&) {}, kInactiveDocument},
        {"upper-case own id", [](ActivityState& s) { s.document_session_id = "0f8fad5b-d9cb-469f-a165-70867728950e"; },
         [](Activity& r) {
             // The report's id equals the state's except for letter case and is still refused as
             // another document, so ids are compared byte for byte.
             for (char& c : r.document_session_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         kInactiveDocument},
        {"sequence equal to the last", rate_limited,
         [](Activity& r) {
             // Sequence 5 equals the base report's. The full rate window and the unknown challenge
             // id would also refuse it, which shows the sequence check comes first.
             r.sequence = 5;
             r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee";
         },
         kSequenceNotIncreasing},
        {"sequence below the last", {}, [](Activity& r) { r.sequence = 4; }, kSequenceNotIncreasing},
        {"rate limit", rate_limited, [](Activity& r) { r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee"; },
         kRateLimited},
        {"no challenge open",
         {},
         [](Activity& r) { r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee"; },
         kChallengeMissing},
        {"another challenge's id", challenged,
         [](Activity& r) { r.challenge_id = "00000000-0000-4000-8000-eeeeeeeeeeee"; }, kChallengeMissing},
    };
    for (const auto& c : cases) {
        ActivityState state = connected_state();
        // Each case starts from one accepted busy report, sequence 5 at t0. Clearing the rate
        // window afterwards leaves only what the case's setup puts there.
        ASSERT_TRUE(state.accept(busy_report(state, 5, {BusyReason::unsaved_work}), t0));
        state.recent_reports_for_testing().clear();
        if (c.setup) c.setup(state);
        // The report is built after setup, so it carries any document id the setup installed.
        Activity report = clean_report(state, 6);
        c.change(report);
        // A full copy, so equality after the refusal proves accept changed no field at all.
        const ActivityState before = state;
        // t0 + 500ms lies within one second of the t0 entries, so all 30 of rate_limited's reports
        // count.
        const auto outcome = state.accept(report, t0 + 500ms);
        ASSERT_FALSE(outcome) << c.what;
        EXPECT_EQ(outcome.error(), c.error) << c.what;
        EXPECT_TRUE(state == before) << c.what;
    }
}

TEST(LifecycleAccept, RateWindowHoldsThirtyReportsPerSecondBothEndsIncluded) {
    ActivityState state = connected_state();
    for (std::uint64_t i = 0; i < 30; ++i) {
        // Thirty reports 10ms apart fill the window from t0 to t0 + 290ms.
        ASSERT_TRUE(state.accept(clean_report(state, i), t0 + i * 10ms)) << i;
    }
    // At t0 + 1s the report from t0 is exactly one second old and still counts, because both ends
    // are included, so this would be the 31st and is refused.
    EXPECT_EQ(error_of(state.accept(clean_report(state, 30), t0 + 1s)), kRateLimited);
    EXPECT_EQ(state.recent_reports_for_testing().size(), 30u);
    EXPECT_EQ(state.last_activity->sequence, 29u);  // a refused report does not advance the sequence

    // One nanosecond later the t0 entry falls out. The report is accepted, and the window still
    // holds 30 entries, the oldest now t0 + 10ms.
    ASSERT_TRUE(state.accept(clean_report(state, 30), t0 + 1s + 1ns));
    EXPECT_EQ(state.recent_reports_for_testing().size(), 30u);
    EXPECT_EQ(state.recent_reports_for_testing().front(), t0 + 10ms);
    EXPECT_EQ(state.recent_reports_for_testing().back(), t0 + 1s + 1ns);
}

TEST(LifecycleAccept, ChallengeAnsweredAtItsDeadlineIsApprovedOneNanosecondLaterIsNot) {
    ActivityState state = connected_state();
    const Pending challenge = *state.request(Action::quit, t0);
    // request sets the challenge deadline 1500ms after the moment of the request.
    const Instant deadline = t0 + 1500ms;
    ASSERT_EQ(challenge.deadline, deadline);

    Activity answer = clean_report(state, 1);
    answer.challenge_id = challenge.id;
    const ActivityState before = state;
    // Past the deadline the challenge no longer matches, so the answer is refused outright rather
    // than decided against.
    EXPECT_EQ(error_of(state.accept(answer, deadline + 1ns)), kChallengeMissing);
    EXPECT_TRUE(state == before);  // the challenge stays open

    const auto outcome = state.accept(answer, deadline);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (Outcome{std::nullopt, false, NavigationVerdict::absent, Action::quit, std::nullopt}));
    EXPECT_FALSE(state.pending);
    // The approval records the answering report's sequence 1 and the action. It ends 300ms after
    // the answer's time, here the deadline.
    EXPECT_EQ(state.approval, (Approval{challenge.id, state.document_session_id, deadline + 300ms, 1, Action::quit}));
    EXPECT_EQ(state.last_activity, answer);
}

TEST(LifecycleAccept, DecidesTheOpenChallenge) {
    struct Case {
        const char* what;
        std::vector<BusyReason> busy;
        bool answers;
        Nanos after_request;
        bool print_busy;
        Outcome expected;
        bool challenge_stays;
    };
    // One fixed id serves both as the pending challenge and as every answer that carries one.
    const std::string id = "00000000-0000-4000-8000-000000000000";
    const Outcome none{};
    // Builds the outcome for a challenge that is decided without approval: the challenge id, true,
    // no navigation, no approval and the action.
    const auto blocked = [&id](Action a) { return Outcome{id, true, NavigationVerdict::absent, std::nullopt, a}; };
    // A busy report, or a clean one while printing, decides the challenge against the action,
    // whether or not it answers. A settled report that does not answer leaves the challenge open
    // until its deadline and decides it against the action once that has passed.
    const Case cases[] = {
        {"settled answer in time",
         {},
         true,
         1s,
         false,
         {std::nullopt, false, NavigationVerdict::absent, Action::reload, std::nullopt},
         false},
        {"unsettled answer", {BusyReason::unsaved_work}, true, 1s, false, blocked(Action::reload), false},
        {"clean answer while printing", {}, true, 1s, true, blocked(Action::reload), false},
        {"unsettled report without answer", {BusyReason::upload}, false, 1s, false, blocked(Action::reload), false},
        {"settled report without answer in time", {}, false, 1500ms, false, none, true},
        {"settled report without answer after the deadline",
         {},
         false,
         1500ms + 1ns,
         false,
         blocked(Action::reload),
         false},
    };
    for (const auto& c : cases) {
        ActivityState state = connected_state();
        state.pending = Pending{id, t0 + 1500ms, Action::reload};
        // The exit permission starts granted, so the check below can see whether the report
        // withdraws it.
        state.exit_allowed_for_testing() = true;
        state.print_busy = c.print_busy;
        Activity report = busy_report(state, 1, c.busy);
        if (c.answers) report.challenge_id = id;
        const ActivityState before = state;

        const auto outcome = state.accept(report, t0 + c.after_request);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.expected) << c.what;
        EXPECT_EQ(state.pending.has_value(), c.challenge_stays) << c.what;
        EXPECT_EQ(state.approval.has_value(), c.expected.approved.has_value()) << c.what;
        // Only an unsettled report takes the exit permission back.
        EXPECT_EQ(state.exit_allowed_for_testing(), report.clean() && !c.print_busy) << c.what;
        // A challenge that stays open must be the same one, deadline and action included, not a
        // replacement.
        EXPECT_EQ(state.pending, c.challenge_stays ? before.pending : std::nullopt) << c.what;
    }
}

TEST(LifecycleAccept, EveryAcceptedReportDropsTheApprovalAndSetsEverReady) {
    ActivityState state = connected_state();
    const Pending challenge = *state.request(Action::reload, t0);
    Activity answer = clean_report(state, 1);
    answer.challenge_id = challenge.id;
    // Answered at t0, well before the 1500ms deadline, so the challenge is approved.
    ASSERT_TRUE(state.accept(answer, t0));
    ASSERT_TRUE(state.approval);
    EXPECT_TRUE(state.ever_ready);

    Activity same = answer;  // identical but for its sequence and the spent challenge id
    same.sequence = 2;
    same.challenge_id.reset();
    // The next accepted report clears the approval even though it is otherwise identical, so an
    // approval lasts only until the next report is accepted.
    ASSERT_TRUE(state.accept(same, t0 + 1ms));
    EXPECT_FALSE(state.approval);

    // ever_ready is never cleared, not even by a report that is not ready or by a new document.
    Activity not_ready = same;
    not_ready.sequence = 3;
    not_ready.ready = false;
    // A report that is not ready is still accepted.
    ASSERT_TRUE(state.accept(not_ready, t0 + 2ms));
    state.navigate();
    EXPECT_TRUE(state.ever_ready);
}

TEST(LifecycleAccept, SecurityNavigationVerdict) {
    struct Case {
        const char* what;
        SecurityNavigationKind kind;
        Knowledge knowledge;
        bool ready;
        std::vector<BusyReason> busy;
        std::function<void(ActivityState&)> setup;
        bool admitted;
    };
    using K = SecurityNavigationKind;
    // With unknown knowledge a logout or authentication is still admitted, but a workspace switch
    // is not. Each of these refuses: not ready, an authentication busy reason, a running download
    // or update, a committed state, or an open auxiliary window.
    const Case cases[] = {
        {"logout, unknown knowledge", K::logout, Knowledge::unknown, true, {}, {}, true},
        {"authentication, unknown knowledge", K::authentication, Knowledge::unknown, true, {}, {}, true},
        {"workspace switch, known", K::workspace_switch, Knowledge::known, true, {}, {}, true},
        {"workspace switch, unknown knowledge", K::workspace_switch, Knowledge::unknown, true, {}, {}, false},
        {"not ready", K::logout, Knowledge::known, false, {}, {}, false},
        {"busy with authentication",
         K::authentication,
         Knowledge::known,
         true,
         {BusyReason::authentication},
         {},
         false},
        {"download running",
         K::logout,
         Knowledge::known,
         true,
         {},
         [](ActivityState& s) { s.download_busy = true; },
         false},
        {"update running",
         K::logout,
         Knowledge::known,
         true,
         {},
         [](ActivityState& s) { s.update_busy = true; },
         false},
        {"committed", K::logout, Knowledge::known, true, {}, [](ActivityState& s) { s.committed = true; }, false},
        {"document window open",
         K::logout,
         Knowledge::known,
         true,
         {},
         [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); },
         false},
    };
    for (const auto& c : cases) {
        ActivityState state = connected_state();
        if (c.setup) c.setup(state);
        // A stale approval is always replaced.
        state.navigation_approval_for_testing() = NavigationApproval{"/old", state.document_session_id, t0, 0};
        Activity report = busy_report(state, 3, c.busy);
        report.ready = c.ready;
        report.knowledge = c.knowledge;
        report.security_navigation = SecurityNavigation{c.kind, "/signin"};

        const auto outcome = state.accept(report, t0);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(state.last_activity, report) << c.what;  // stored whatever the verdict
        if (c.admitted) {
            EXPECT_EQ(outcome->navigation, NavigationVerdict::admitted) << c.what;
            EXPECT_TRUE(outcome->acknowledge()) << c.what;
            // An admitted navigation stores the report's path, the current document, a deadline
            // 1500ms after acceptance and the report's sequence 3.
            EXPECT_EQ(state.navigation_approval_for_testing(),
                      (NavigationApproval{"/signin", state.document_session_id, t0 + 1500ms, 3}))
                << c.what;
        } else {
            EXPECT_EQ(outcome->navigation, NavigationVerdict::refused) << c.what;
            // acknowledge turns a refused verdict into the kNavigationNotAdmitted error, while an
            // admitted or absent verdict acknowledges successfully.
            EXPECT_EQ(error_of(outcome->acknowledge()), kNavigationNotAdmitted) << c.what;
            EXPECT_FALSE(state.navigation_approval_for_testing()) << c.what;
        }
    }

    // A report without a security navigation drops an earlier approval and says nothing of it.
    ActivityState state = connected_state();
    state.navigation_approval_for_testing() = NavigationApproval{"/old", state.document_session_id, t0, 0};
    const auto outcome = state.accept(clean_report(state, 1), t0);
    EXPECT_EQ(outcome->navigation, NavigationVerdict::absent);
    EXPECT_TRUE(outcome->acknowledge());
    EXPECT_FALSE(state.navigation_approval_for_testing());
}

}  // namespace
}  // namespace tarnwick::lifecycle
