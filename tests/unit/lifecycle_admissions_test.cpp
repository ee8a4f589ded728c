/*
 * Checks the admission rules of ActivityState: when a confirmation challenge may open, when an
 * approved action may commit, when a quit token is issued and honoured, when a startup install
 * commits, how document windows and native operations admit one another, when a navigation is
 * allowed, and which refusal text is shown. Each test builds a record from the fixture, usually
 * connected_state(), applies one change, calls one method and compares the whole record with ==.
 * The comparison is either against a copy taken before, so a refusal must leave every field
 * untouched, or against that copy with exactly the fields the call should change. Table loops tag
 * each expectation with the row's text so a failure names its case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "unit/lifecycle_fixture.hpp"

namespace tarnwick::lifecycle {
namespace {

using namespace fixture;
using Change = std::function<void(ActivityState&)>;

// The page answered a challenge for the action with a settled report (sequence 1) at t0.
ActivityState approved_state(Action action) {
    // Sequence 1 is the first report this fresh record accepts, and request and answer share t0,
    // so the approval deadline lands at t0 + 300ms as the commit tests expect.
    ActivityState state = connected_state();
    Activity answer = clean_report(state, 1);
    // The report names the opened challenge by its id; dereferencing assumes request succeeded,
    // which holds for an idle connected record.
    answer.challenge_id = state.request(action, t0)->id;
    EXPECT_EQ(state.accept(answer, t0)->approved, action);
    return state;
}

TEST(LifecycleRequest, OpensAChallengeOnlyForAConnectedIdleDocument) {
    // Each row is one condition that alone must make request refuse, with every other field as
    // connected_state() left it.
    const std::pair<const char*, Change> refusals[] = {
        {"not connected", [](ActivityState& s) { s.connected = false; }},
        {"challenge open",
         [](ActivityState& s) {
             s.pending = Pending{"c", t0, Action::quit};
         }},
        {"committed", [](ActivityState& s) { s.committed = true; }},
        {"download", [](ActivityState& s) { s.download_busy = true; }},
        {"print", [](ActivityState& s) { s.print_busy = true; }},
        {"update", [](ActivityState& s) { s.update_busy = true; }},
        {"document window", [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }},
    };
    for (const auto& [what, setup] : refusals) {
        ActivityState state = connected_state();
        setup(state);
        // The copy lets the test prove that a refusal writes nothing, not even a half-opened
        // challenge.
        const ActivityState before = state;
        const auto pending = state.request(Action::reload, t0);
        ASSERT_FALSE(pending) << what;
        // Every refusal reason yields the same error kCannotConfirm, so the error alone does not
        // tell the reasons apart.
        EXPECT_EQ(pending.error(), kCannotConfirm) << what;
        EXPECT_TRUE(state == before) << what;
    }

    // Busy reasons of the page do not stop the question from being asked.
    ActivityState state = connected_state();
    // A call in the page's report blocks a quit token elsewhere, yet request still opens the
    // challenge so the page can answer it.
    ASSERT_TRUE(state.accept(busy_report(state, 1, {BusyReason::call}), t0));
    ActivityState expected = state;
    const auto pending = state.request(Action::install, t0);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->deadline, t0 + 1500ms);
    EXPECT_EQ(pending->action, Action::install);
    // The challenge id is generated fresh and differs from the document session id.
    EXPECT_NE(pending->id, state.document_session_id);
    // Only the pending field may change; the accepted report and every other field stay as they
    // were.
    expected.pending = *pending;
    EXPECT_TRUE(state == expected);
}

TEST(LifecycleCommit, HoldsForExactlyThreeTenthsOfASecond) {
    // The deadline is inclusive: at exactly t0 + 300ms the commit lands, and one nanosecond later
    // it is refused.
    for (const auto& [offset, commits] : {std::pair{300ms + 0ns, true}, std::pair{300ms + 1ns, false}}) {
        ActivityState state = approved_state(Action::quit);
        // A separate copy is compared with the stored approval, since commit clears the stored one
        // either way.
        const Approval copy = *state.approval;
        EXPECT_EQ(copy.deadline, t0 + 300ms);
        EXPECT_EQ(state.commit(copy, t0 + offset), commits);
        EXPECT_EQ(state.committed, commits);
        // Every commit attempt spends the approval, whether it succeeds or comes too late.
        EXPECT_FALSE(state.approval);
    }
}

TEST(LifecycleCommit, FailsWhenAnythingChangedSinceTheApproval) {
    // Each case alters either the live record or the caller's copy, one field at a time, so any
    // mismatch between the two refuses the commit.
    const std::pair<const char*, std::function<void(ActivityState&, Approval&)>> cases[] = {
        {"a report accepted since",
         [](ActivityState& s, Approval&) { ASSERT_TRUE(s.accept(clean_report(s, 2), t0 + 1ms)); }},
        {"another action", [](ActivityState&, Approval& a) { a.action = Action::reload; }},
        {"another sequence", [](ActivityState&, Approval& a) { a.sequence = 2; }},
        {"another document in the copy", [](ActivityState&, Approval& a) { a.document_session_id = "x"; }},
        {"a new document", [](ActivityState& s, Approval&) { s.document_session_id = counting_id(); }},
        {"no approval stored", [](ActivityState& s, Approval&) { s.approval.reset(); }},
        {"a print started", [](ActivityState& s, Approval&) { s.print_busy = true; }},
        {"a document window open", [](ActivityState& s, Approval&) { s.auxiliary_windows.insert("aux-1"); }},
        {"last report no longer clean", [](ActivityState& s, Approval&) { s.last_activity->ready = false; }},
        {"last report gone", [](ActivityState& s, Approval&) { s.last_activity.reset(); }},
    };
    for (const auto& [what, change] : cases) {
        ActivityState state = approved_state(Action::quit);
        Approval copy = *state.approval;
        change(state, copy);
        // t0 + 100ms lies well inside the 300ms window, so the change is the only reason for a
        // refusal.
        EXPECT_FALSE(state.commit(copy, t0 + 100ms)) << what;
        EXPECT_FALSE(state.committed) << what;
        // Even a refused commit discards the stored approval, so the page must be asked again.
        EXPECT_FALSE(state.approval) << what;
    }

    // Only the stored deadline counts, and the challenge ids are not compared.
    for (const auto& [offset, commits] : {std::pair{300ms + 0ns, true}, std::pair{300ms + 1ns, false}}) {
        ActivityState state = approved_state(Action::install);
        Approval copy = *state.approval;
        // The copy's deadline is set against the outcome: t0 would already have passed at t0 +
        // 300ms, and t0 + 1h would not pass at 300ms + 1ns; the result still follows the stored t0
        // + 300ms.
        copy.deadline = commits ? t0 : t0 + 1h;
        copy.challenge_id = "other";
        EXPECT_EQ(state.commit(copy, t0 + offset), commits);
    }
}

TEST(LifecycleQuitWarning, GivesATokenUnlessACallNativeWorkACommitOrAChallengeStandsInTheWay) {
    ActivityState state = connected_state();
    // A connected page without a report yields a token with no sequence, generation 0 and the
    // current document id.
    EXPECT_EQ(state.quit_warning(), (QuitToken{std::nullopt, state.document_session_id, 0}));

    // Sequence 4 shows that the token carries the last accepted report's sequence, not a count of
    // reports.
    ASSERT_TRUE(state.accept(busy_report(state, 4, {BusyReason::unsaved_work}), t0));
    // The generation is set directly to show that the token copies it.
    state.generation_for_testing() = 7;
    state.auxiliary_windows.insert("aux-1");  // windows and busy reasons other than a call do not matter
    // A lost connection does not withhold the token either; only the rows below do.
    state.connected = false;
    EXPECT_EQ(state.quit_warning(), (QuitToken{4, state.document_session_id, 7}));

    // Each row alone makes quit_warning return nothing, starting from the permissive record above.
    const std::pair<const char*, Change> nones[] = {
        {"call",
         [](ActivityState& s) {
             // A call counts wherever it appears in the list, here behind unsaved work.
             s.last_activity->busy_reasons = {BusyReason::unsaved_work, BusyReason::call};
         }},
        {"download", [](ActivityState& s) { s.download_busy = true; }},
        {"print", [](ActivityState& s) { s.print_busy = true; }},
        {"update", [](ActivityState& s) { s.update_busy = true; }},
        {"committed", [](ActivityState& s) { s.committed = true; }},
        {"challenge",
         [](ActivityState& s) {
             s.pending = Pending{"c", t0, Action::reload};
         }},
    };
    for (const auto& [what, setup] : nones) {
        // Each row starts from its own copy, so the setups do not accumulate.
        ActivityState blocked = state;
        setup(blocked);
        EXPECT_FALSE(blocked.quit_warning()) << what;
    }
}

// A token taken over an unsaved page, then something happens before the answer.
TEST(LifecycleConfirm, QuitAndReloadNeedTheStateOfTheToken) {
    // Each case gives the expected results of confirm_quit and confirm_reload for one token;
    // change runs after the token is taken, before_token runs before it.
    struct Case {
        const char* what;
        Change change;
        bool quit;
        bool reload;
        Change before_token = {};
    };
    // Quit accepts unsaved work and a window opened before the token, while reload needs a clean
    // page and no window. Clearing the busy list in place after the token still matches, because
    // the report's sequence stays 1, but a newly accepted report does not.
    const Case cases[] = {
        {"nothing changed, unsaved work", {}, true, false},
        {"nothing changed, clean page", [](ActivityState& s) { s.last_activity->busy_reasons.clear(); }, true, true},
        {"a report accepted", [](ActivityState& s) { ASSERT_TRUE(s.accept(clean_report(s, 2), t0 + 1ms)); }, false,
         false},
        {"a new document", [](ActivityState& s) { s.navigate(); }, false, false},
        {"a window opened and closed",
         [](ActivityState& s) {
             // Opening and closing moves the generation twice, so the window count is the same
             // again while the token's generation is stale.
             ASSERT_TRUE(s.begin_auxiliary("aux-1"));
             s.close_auxiliary("aux-1");
         },
         false, false},
        {"a window open since before, clean page",
         {},
         true,
         false,
         [](ActivityState& s) {
             // The window opens before the token is taken, so the token's generation already
             // includes it.
             s.last_activity->busy_reasons.clear();
             ASSERT_TRUE(s.begin_auxiliary("aux-0"));
         }},
        {"a call now", [](ActivityState& s) { s.last_activity->busy_reasons = {BusyReason::call}; }, false, false},
        {"a download", [](ActivityState& s) { s.download_busy = true; }, false, false},
        {"committed", [](ActivityState& s) { s.committed = true; }, false, false},
        {"a challenge",
         [](ActivityState& s) {
             s.pending = Pending{"c", t0, Action::quit};
         },
         false, false},
    };
    for (const auto& c : cases) {
        ActivityState base = connected_state();
        ASSERT_TRUE(base.accept(busy_report(base, 1, {BusyReason::unsaved_work}), t0));
        // An approval is planted so that a successful reload can be seen to drop it, while quit
        // leaves it in place.
        base.navigation_approval_for_testing() = NavigationApproval{"/", base.document_session_id, t0, 1};
        if (c.before_token) c.before_token(base);
        // Every case reaches this point in a state that quit_warning accepts, so the dereference
        // holds.
        const QuitToken token = *base.quit_warning();
        if (c.change) c.change(base);

        // Quit and reload each run on their own copy of the same record, so neither influences the
        // other.
        ActivityState quit = base;
        ActivityState expected = base;
        EXPECT_EQ(quit.confirm_quit(token), c.quit) << c.what;
        // A confirmed quit raises only the two exit flags; the commit and the approvals stay as
        // they were.
        if (c.quit) expected.quit_confirmed_for_testing() = expected.exit_allowed_for_testing() = true;
        EXPECT_TRUE(quit == expected) << c.what;

        ActivityState reload = base;
        expected = base;
        EXPECT_EQ(reload.confirm_reload(token), c.reload) << c.what;
        if (c.reload) {
            // A confirmed reload commits: committed is set, the commit number rises by one and the
            // navigation approval goes.
            expected.committed = true;
            ++expected.commit_number_for_testing();
            expected.navigation_approval_for_testing().reset();
        }
        EXPECT_TRUE(reload == expected) << c.what;
    }

    // Without any report the token must have none either.
    ActivityState state = connected_state();
    QuitToken token = *state.quit_warning();
    // A token claiming sequence 0 differs from one with no sequence, so a record with no report
    // refuses it.
    token.last_sequence = 0;
    EXPECT_FALSE(state.confirm_quit(token));
}

TEST(LifecycleStartupInstall, OnlyBeforeAnyHostedPageStartedToLoad) {
    const std::pair<const char*, Change> refusals[] = {
        {"a load started (and failed)", [](ActivityState& s) { s.navigate(); }},
        {"ever ready", [](ActivityState& s) { s.ever_ready = true; }},
        {"connected", [](ActivityState& s) { s.connected = true; }},
        {"document window", [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }},
        {"print", [](ActivityState& s) { s.print_busy = true; }},
        {"committed", [](ActivityState& s) { s.committed = true; }},
    };
    for (const auto& [what, setup] : refusals) {
        // A record built with counting_id, as at startup, before any page start.
        ActivityState state(&counting_id);
        // The id given at construction is the snapshot a startup install must present.
        const std::string snapshot = state.document_session_id;
        setup(state);
        // navigate() issues a new id; restoring the old one shows that the started load alone
        // causes the refusal.
        if (state.navigated) state.document_session_id = snapshot;  // even with the same id
        const ActivityState before = state;
        EXPECT_FALSE(state.commit_startup_install(snapshot)) << what;
        EXPECT_TRUE(state == before) << what;
    }

    ActivityState state(&counting_id);
    // A snapshot carrying any other id is refused.
    EXPECT_FALSE(state.commit_startup_install(counting_id()));
    state.navigation_approval_for_testing() = NavigationApproval{"/", state.document_session_id, t0, 0};
    ActivityState expected = state;
    EXPECT_TRUE(state.commit_startup_install(state.document_session_id));
    // A startup install commits the same way a confirmed reload does.
    expected.committed = true;
    ++expected.commit_number_for_testing();
    expected.navigation_approval_for_testing().reset();
    EXPECT_TRUE(state == expected);
}

TEST(LifecycleCancelCommit, ClearsTheCommitAndBothApprovalsAndBothExitFlags) {
    ActivityState state = approved_state(Action::quit);
    state.navigation_approval_for_testing() = NavigationApproval{"/", state.document_session_id, t0, 1};
    // Every flag and both approvals are raised at once, so one call can be seen to clear them all.
    state.committed = state.exit_allowed_for_testing() = state.quit_confirmed_for_testing() = true;
    // The expected copy keeps this pending challenge, so cancel_commit leaves an open challenge
    // alone.
    state.pending = Pending{"c", t0, Action::reload};
    ActivityState expected = state;
    state.cancel_commit();
    expected.committed = expected.exit_allowed_for_testing() = expected.quit_confirmed_for_testing() = false;
    expected.approval.reset();
    expected.navigation_approval_for_testing().reset();
    EXPECT_TRUE(state == expected);
}

TEST(LifecycleDocumentWindows, AtMostThreeWindowsEachMovingTheGeneration) {
    ActivityState state = approved_state(Action::reload);
    state.pending = Pending{"c", t0, Action::reload};
    state.navigation_approval_for_testing() = NavigationApproval{"/", state.document_session_id, t0, 1};

    // The first window withdraws the challenge and both approvals.
    ActivityState expected = state;
    // begin_auxiliary returns, on success, the challenge it withdrew.
    const auto first = state.begin_auxiliary("aux-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, expected.pending);
    expected.auxiliary_windows.insert("aux-1");
    // The first window moves the generation from 0 to 1.
    expected.generation_for_testing() = 1;
    expected.pending.reset();
    expected.approval.reset();
    expected.navigation_approval_for_testing().reset();
    EXPECT_TRUE(state == expected);

    // Windows two and three bring the generation to 3; the third withdraws nothing because the
    // first already did.
    ASSERT_TRUE(state.begin_auxiliary("aux-2"));
    const auto third = state.begin_auxiliary("aux-3");
    ASSERT_TRUE(third);
    EXPECT_FALSE(*third);  // no challenge to withdraw
    ActivityState before = state;
    // A fourth open window is refused, and nothing changes.
    EXPECT_EQ(error_of(state.begin_auxiliary("aux-4")), kDocumentWindowRefused);
    EXPECT_TRUE(state == before);

    // Closing a known window moves the generation and drops an approval; an unknown one changes nothing.
    state.approval = Approval{"c", state.document_session_id, t0, 1, Action::quit};
    before = state;
    // An unknown name leaves the approval and the generation untouched.
    state.close_auxiliary("aux-9");
    EXPECT_TRUE(state == before);
    state.close_auxiliary("aux-2");
    // Three openings gave 3, and the close of a known window makes it 4.
    EXPECT_EQ(state.generation_for_testing(), 4u);
    EXPECT_FALSE(state.approval);
    EXPECT_EQ(state.auxiliary_windows, (std::set<std::string, std::less<>>{"aux-1", "aux-3"}));
    // Closing aux-2 frees a place, so the limit counts open windows, not openings.
    EXPECT_TRUE(state.begin_auxiliary("aux-5"));
}

TEST(LifecycleDocumentWindows, RefusedWhileCommittedOrANativeOperationRuns) {
    for (const auto& setup : std::initializer_list<Change>{
             [](ActivityState& s) { s.committed = true; }, [](ActivityState& s) { s.download_busy = true; },
             [](ActivityState& s) { s.print_busy = true; }, [](ActivityState& s) { s.update_busy = true; }}) {
        ActivityState state = connected_state();
        setup(state);
        const ActivityState before = state;
        EXPECT_EQ(error_of(state.begin_auxiliary("aux-1")), kDocumentWindowRefused);
        EXPECT_TRUE(state == before);
    }
}

TEST(LifecycleDocumentWindows, GenerationSaturates) {
    ActivityState state = connected_state();
    // From max - 1 the first window reaches max; the second window and the close would overflow
    // and instead stay at max.
    state.generation_for_testing() = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_TRUE(state.begin_auxiliary("aux-1"));
    ASSERT_TRUE(state.begin_auxiliary("aux-2"));
    state.close_auxiliary("aux-1");
    EXPECT_EQ(state.generation_for_testing(), std::numeric_limits<std::uint64_t>::max());
}

TEST(LifecycleNativeDownload, StartsBesideDocumentWindowsButNotBesideOtherNativeWork) {
    // An approved quit, an open window and a pending challenge together show that a download
    // withdraws the approvals and the challenge but does not mind the window.
    ActivityState state = approved_state(Action::quit);
    state.auxiliary_windows.insert("aux-1");
    state.pending = Pending{"c", t0, Action::reload};
    state.navigation_approval_for_testing() = NavigationApproval{"/", state.document_session_id, t0, 1};
    ActivityState expected = state;
    const auto taken = state.begin_native_download();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, expected.pending);
    expected.download_busy = true;
    expected.pending.reset();
    expected.approval.reset();
    expected.navigation_approval_for_testing().reset();
    EXPECT_TRUE(state == expected);

    // The same four conditions that refuse a document window refuse a download, a second download
    // included.
    for (const auto& setup : std::initializer_list<Change>{
             [](ActivityState& s) { s.committed = true; }, [](ActivityState& s) { s.download_busy = true; },
             [](ActivityState& s) { s.print_busy = true; }, [](ActivityState& s) { s.update_busy = true; }}) {
        ActivityState busy = connected_state();
        setup(busy);
        const ActivityState before = busy;
        EXPECT_EQ(error_of(busy.begin_native_download()), kDownloadRefused);
        EXPECT_TRUE(busy == before);
    }
}

// A download, a print and the update download each hold the others off while they run, and
// their end lets the others in again. The window the print needs is opened or closed in the
// record directly, so the refusal is the running operation's own.
TEST(LifecycleNativeOperations, EachHoldsTheOthersOffUntilItEnds) {
    struct Operation {
        const char* what;
        // begin reduces each start to a bool, so the three different return types fit one table.
        std::function<bool(ActivityState&)> begin;
        std::function<void(ActivityState&)> end;
    };
    const Operation operations[] = {
        {"download", [](ActivityState& s) { return s.begin_native_download().has_value(); },
         [](ActivityState& s) { s.end_native_download(); }},
        {"print", [](ActivityState& s) { return s.begin_print("aux-1").has_value(); },
         [](ActivityState& s) { s.end_print(); }},
        {"update", [](ActivityState& s) { return s.begin_update_download().started; },
         [](ActivityState& s) { s.end_update_download(); }},
    };
    const auto window_for = [](ActivityState& s, const Operation& next) {
        if (std::string_view(next.what) == "print") {
            s.auxiliary_windows.insert("aux-1");
        } else {
            s.auxiliary_windows.clear();
        }
    };
    // Every ordered pair is tried, an operation against itself included, so a second download,
    // print or update is refused too.
    for (const Operation& running : operations) {
        for (const Operation& next : operations) {
            const std::string what = std::string(next.what) + " while " + running.what + " runs";
            ActivityState state = connected_state();
            ASSERT_TRUE(state.accept(clean_report(state, 1), t0));
            window_for(state, running);
            ASSERT_TRUE(running.begin(state)) << what;
            // The windows are arranged for the next operation while the first still runs; for
            // print after print, aux-1 simply stays.
            window_for(state, next);
            const ActivityState before = state;
            EXPECT_FALSE(next.begin(state)) << what;
            // The refused start must not touch the record, including the window just arranged.
            EXPECT_TRUE(state == before) << what;
            running.end(state);
            // A single end clears the running state.
            EXPECT_FALSE(state.native_operation_running()) << what;
            // The same start now succeeds on the record the refusal left.
            EXPECT_TRUE(next.begin(state)) << what << ", after its end";
        }
    }
}

TEST(LifecycleNavigation, VerdictTable) {
    struct Case {
        const char* what;
        Change setup;
        bool allowed;
    };
    // navigated and connected together stand for a page that loaded and reached the desktop.
    const auto connected = [](ActivityState& s) { s.navigated = s.connected = true; };
    // Builds a report with sequence 1 and writes it straight into last_activity, bypassing accept,
    // so any mix of ready and knowledge can be set.
    const auto reported = [](std::vector<BusyReason> busy, bool ready, Knowledge knowledge) {
        return [=](ActivityState& s) {
            s.navigated = s.connected = true;
            Activity report = busy_report(s, 1, busy);
            report.ready = ready;
            report.knowledge = knowledge;
            s.last_activity = report;
        };
    };
    const auto with = [](Change first, Change second) {
        return [=](ActivityState& s) {
            first(s);
            second(s);
        };
    };
    const auto window = [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); };
    const auto committed = [](ActivityState& s) { s.committed = true; };
    const auto download = [](ActivityState& s) { s.download_busy = true; };
    const auto clean = reported({}, true, Knowledge::known);
    // Before any load, only a window or a download blocks. After a load the page must be
    // connected. With no report, a commit or a window blocks, and unsaved work always blocks. An
    // idle but unknown report passes unless committed. A clean report tolerates a window or a
    // commit, but not native work or a lost connection.
    const Case cases[] = {
        {"nothing ever loaded", [](ActivityState&) {}, true},
        {"nothing loaded, but a window open", window, false},
        {"nothing loaded, but a download", download, false},
        {"a load started, not yet connected", [](ActivityState& s) { s.navigated = true; }, false},
        {"connected, no report yet", connected, true},
        {"connected, no report, committed", with(connected, committed), false},
        {"connected, no report, window", with(connected, window), false},
        {"unsaved work", reported({BusyReason::unsaved_work}, true, Knowledge::known), false},
        {"idle but unknown and not ready", reported({}, false, Knowledge::unknown), true},
        {"idle but unknown, committed", with(reported({}, true, Knowledge::unknown), committed), false},
        {"clean report", clean, true},
        {"clean report, window open", with(clean, window), true},
        {"clean report, committed", with(clean, committed), true},
        {"clean report, download", with(clean, download), false},
        {"clean report, print", with(clean, [](ActivityState& s) { s.print_busy = true; }), false},
        {"clean report, update", with(clean, [](ActivityState& s) { s.update_busy = true; }), false},
        {"clean report, not connected", with(clean, [](ActivityState& s) { s.connected = false; }), false},
    };
    for (const auto& c : cases) {
        for (const bool with_approval : {false, true}) {
            // Each row starts from a never-navigated record, so its setup alone decides the
            // verdict.
            ActivityState state(&counting_id);
            c.setup(state);
            // An approval for this very path, document and report, in time, changes nothing.
            if (with_approval) {
                // Path, document, deadline one second ahead and sequence 1 all match the
                // clean-report rows.
                state.navigation_approval_for_testing() =
                    NavigationApproval{"/signin", state.document_session_id, t0 + 1s, 1};
            }
            ActivityState expected = state;
            // The verdict is the same with and without the approval, so only the table decides it.
            EXPECT_EQ(state.allow_navigation_with_parity("https://app.tarnwick.io/signin", t0), c.allowed)
                << c.what << (with_approval ? " (with approval)" : "");
            // Whatever the verdict, the call spends the navigation approval and changes nothing
            // else.
            expected.navigation_approval_for_testing().reset();
            EXPECT_TRUE(state == expected) << c.what;
        }
    }
}

TEST(LifecycleBlockMessage, FirstMatchingRowWins) {
    struct Case {
        const char* what;
        std::vector<BusyReason> busy;
        Change setup;
        std::string_view text;
    };
    const std::string_view call = "Finish the current call before reloading or quitting. Your call remains open.";
    const std::string_view native =
        "A download, print or desktop update is still running. Let it finish before trying again.";
    const std::string_view windows =
        "Close the generated document windows before trying again. Your Tarnwick window remains open.";
    const std::string_view connecting =
        "The page is still connecting to the desktop. Wait for it to finish loading, then try again.";
    const std::string_view sign_in = "Your sign-in is being checked or changed. Let that finish, then try again.";
    const std::string_view operation =
        "A save, upload or other operation is still running. Let it finish before trying again.";
    const std::string_view unsaved =
        "Save or discard your unsaved changes before trying again. Your current page remains open.";
    const std::string_view unsure =
        "The desktop cannot yet confirm this page's work status. Wait a moment and try again; your current page "
        "remains open.";
    const std::string_view another =
        "Another desktop action is still being checked or applied. Let it finish before trying again.";
    const std::string_view otherwise =
        "The safety check did not complete. Try again in a moment; your current page remains open.";
    using B = BusyReason;
    const auto download = [](ActivityState& s) { s.download_busy = true; };
    // Rows follow the priority order: call, native work, document windows, not yet connected or no
    // report, sign-in, other operations, unsaved work, unknown or not-ready status, another
    // action, then the fallback text. A call outranks even a lost connection.
    const Case cases[] = {
        {"call beside a download", {B::call, B::unsaved_work}, download, call},
        {"call while disconnected", {B::call}, [](ActivityState& s) { s.connected = false; }, call},
        {"download beside a window",
         {B::upload},
         [](ActivityState& s) {
             // A print with a window open reports native work, because native work is checked
             // before windows.
             s.print_busy = true;
             s.auxiliary_windows.insert("aux-1");
         },
         native},
        {"update", {}, [](ActivityState& s) { s.update_busy = true; }, native},
        {"window", {B::authentication}, [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }, windows},
        {"no report", {}, [](ActivityState& s) { s.last_activity.reset(); }, connecting},
        {"not connected", {B::authentication}, [](ActivityState& s) { s.connected = false; }, connecting},
        {"authentication beside an upload", {B::upload, B::authentication}, {}, sign_in},
        {"upload beside unsaved work", {B::unsaved_work, B::upload}, {}, operation},
        {"mutation", {B::mutation}, {}, operation},
        {"unsaved work, not ready",
         {B::unsaved_work},
         [](ActivityState& s) { s.last_activity->ready = false; },
         unsaved},
        {"not ready", {}, [](ActivityState& s) { s.last_activity->ready = false; }, unsure},
        {"unknown, committed",
         {},
         [](ActivityState& s) {
             // Unknown status outranks a commit, so the unsure text wins.
             s.last_activity->knowledge = Knowledge::unknown;
             s.committed = true;
         },
         unsure},
        {"committed", {}, [](ActivityState& s) { s.committed = true; }, another},
        {"challenge open",
         {},
         [](ActivityState& s) {
             s.pending = Pending{"c", t0, Action::quit};
         },
         another},
        {"nothing in the way", {}, {}, otherwise},
    };
    for (const auto& c : cases) {
        ActivityState state = connected_state();
        // The busy list replaces the report at sequence 1 directly, and the row's setup then adds
        // the rest.
        state.last_activity = busy_report(state, 1, c.busy);
        if (c.setup) c.setup(state);
        EXPECT_EQ(state.lifecycle_block_message(), c.text) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick::lifecycle
