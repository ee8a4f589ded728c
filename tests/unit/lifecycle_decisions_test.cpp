#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/lifecycle_fixture.hpp"

namespace tarnwick::lifecycle {
namespace {

using namespace fixture;
using Kind = Fallback::Kind;

// Each fallback decides in one call: what it answers, and whether it committed or approved the
// exit as it did.
TEST(LifecycleDecisions, FallbacksRefuseActOrAskInOneStep) {
    struct Case {
        const char* name;
        std::function<void(ActivityState&)> arrange;
        Kind reload, quit, install;
    };
    const std::vector<Case> cases = {
        {"connected, no report", [](ActivityState&) {}, Kind::act_now, Kind::act_now, Kind::act_now},
        {"clean report", [](ActivityState& s) { s.last_activity = clean_report(s, 1); }, Kind::act_now, Kind::act_now,
         Kind::act_now},
        {"unsaved work", [](ActivityState& s) { s.last_activity = busy_report(s, 1, {BusyReason::unsaved_work}); },
         Kind::refuse, Kind::ask, Kind::refuse},
        {"call", [](ActivityState& s) { s.last_activity = busy_report(s, 1, {BusyReason::call}); }, Kind::refuse,
         Kind::refuse, Kind::refuse},
        {"print running", [](ActivityState& s) { s.print_busy = true; }, Kind::refuse, Kind::refuse, Kind::refuse},
        {"document window", [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }, Kind::refuse, Kind::ask,
         Kind::refuse},
        {"not ready",
         [](ActivityState& s) {
             s.last_activity = clean_report(s, 1);
             s.last_activity->ready = false;
         },
         Kind::act_now, Kind::ask, Kind::refuse},
        // A lost document's last report protects nothing; what still runs in the shell does.
        {"call, then the document lost",
         [](ActivityState& s) {
             s.last_activity = busy_report(s, 1, {BusyReason::call});
             s.lose_document();
         },
         Kind::act_now, Kind::act_now, Kind::act_now},
        {"lost while printing",
         [](ActivityState& s) {
             s.last_activity = busy_report(s, 1, {BusyReason::call});
             s.print_busy = true;
             s.lose_document();
         },
         Kind::refuse, Kind::refuse, Kind::refuse},
        {"lost with a document window",
         [](ActivityState& s) {
             s.auxiliary_windows.insert("aux-1");
             s.lose_document();
         },
         Kind::refuse, Kind::ask, Kind::refuse},
    };
    for (const auto& c : cases) {
        const auto run = [&c](const std::function<Fallback(ActivityState&)>& decide) {
            ActivityState state = connected_state();
            c.arrange(state);
            const std::string message(state.lifecycle_block_message());
            const Fallback decision = decide(state);
            if (decision.kind == Kind::refuse) {
                EXPECT_EQ(decision.refusal, message) << c.name;
            }
            return std::make_pair(decision, state);
        };
        const auto [reload, after_reload] = run([](ActivityState& s) { return s.decide_blocked_reload(); });
        EXPECT_EQ(reload.kind, c.reload) << c.name;
        EXPECT_EQ(after_reload.committed, c.reload == Kind::act_now) << c.name;

        const auto [quit, after_quit] = run([](ActivityState& s) { return s.decide_blocked_quit(); });
        EXPECT_EQ(quit.kind, c.quit) << c.name;
        const bool approved = after_quit.exit_allowed_for_testing() && after_quit.quit_confirmed_for_testing();
        EXPECT_EQ(approved, c.quit == Kind::act_now) << c.name;
        if (quit.kind == Kind::ask) {
            ActivityState state = after_quit;
            EXPECT_TRUE(state.confirm_quit(quit.token)) << c.name << ": the token matches the unchanged state";
        }

        const auto [install, after_install] = run([](ActivityState& s) { return s.decide_blocked_install(); });
        EXPECT_EQ(install.kind, c.install) << c.name;
        EXPECT_EQ(after_install.committed, c.install == Kind::act_now) << c.name;
    }
}

TEST(LifecycleDecisions, ALostDocumentIsIgnoredUntilTheNextPageStarts) {
    ActivityState state = connected_state();
    ASSERT_TRUE(state.accept(busy_report(state, 1, {BusyReason::call}), t0));
    ASSERT_TRUE(state.request(Action::reload, t0 + 1ms));
    const std::string lost_id = state.document_session_id;
    state.lose_document();

    EXPECT_TRUE(state.document_lost());
    EXPECT_NE(state.document_session_id, lost_id);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.last_report_has_call());
    EXPECT_FALSE(state.pending.has_value()) << "nobody is left to answer it";
    // Reports in its name are refused, also one that would have been next in sequence, and so
    // is one under the record's new id until a new page connects.
    Activity late = clean_report(state, 2);
    late.document_session_id = lost_id;
    ASSERT_FALSE(state.accept(late, t0 + 10ms));
    EXPECT_EQ(state.accept(late, t0 + 10ms).error(), kInactiveDocument);
    EXPECT_EQ(state.accept(clean_report(state, 3), t0 + 11ms).error(), kInactiveDocument);
    // No challenge: the guarded actions go straight to the fallback, which acts.
    EXPECT_FALSE(state.request(Action::reload, t0 + 20ms));
    // A navigation to the application is nothing the lost document could object to.
    EXPECT_EQ(state.judge_navigation("https://x/", t0 + 30ms), NavigationRefusal::none);

    // A commit still standing is another action in flight: the lost document waits for it.
    state.committed = true;
    EXPECT_EQ(state.decide_blocked_reload().kind, Fallback::Kind::refuse);
    EXPECT_EQ(state.lifecycle_block_message(),
              "Another desktop action is still being checked or applied. Let it finish before trying again.");
    state.committed = false;

    // The quit the fallback approves gets through the exit rule.
    ASSERT_EQ(state.decide_blocked_quit().kind, Fallback::Kind::act_now);
    EXPECT_TRUE(state.decide_exit());

    // The next page start ends it: a fresh document, connected once it finishes loading.
    const std::string renewed = state.document_session_id;
    state.navigate();
    EXPECT_FALSE(state.document_lost());
    EXPECT_NE(state.document_session_id, renewed);
    state.connected = true;
    EXPECT_TRUE(state.accept(clean_report(state, 1), t0 + 40ms));
}

TEST(LifecycleDecisions, ARefusedNavigationCancelsApprovalsAndSaysWhy) {
    ActivityState state = connected_state();
    state.last_activity = busy_report(state, 1, {BusyReason::unsaved_work});
    state.committed = true;
    state.exit_allowed_for_testing() = true;
    EXPECT_EQ(state.judge_navigation("https://x/", t0), NavigationRefusal::busy);
    EXPECT_FALSE(state.committed);
    EXPECT_FALSE(state.exit_allowed_for_testing());

    // The shell's own reload passes once, then the same URL is judged like any other.
    state.committed = true;
    state.note_reload("https://x/");
    EXPECT_EQ(state.judge_navigation("https://x/", t0), NavigationRefusal::none);
    EXPECT_EQ(state.judge_navigation("https://x/", t0), NavigationRefusal::busy);

    ActivityState fresh(&counting_id);
    EXPECT_TRUE(fresh.blank_allowed());
    EXPECT_EQ(fresh.startup_install_snapshot(), fresh.document_session_id);
    fresh.navigate();
    EXPECT_FALSE(fresh.blank_allowed());
    EXPECT_EQ(fresh.startup_install_snapshot(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::lifecycle
