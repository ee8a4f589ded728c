/*
 * Checks the gates that decide whether an update download may start and whether a running transfer
 * may continue, and the busy mark that claims the document for an update. Each test builds a fresh
 * ShellState, replaces its activity state under the lock with a new one, and then applies a Change
 * that shapes it. Marking succeeds only when the document is free. It then withdraws any open
 * challenge through the release callback and clears the pending request and the approval. A
 * refused mark or a poisoned lock leaves the state exactly as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "unit/lifecycle_fixture.hpp"
#include "updates/model/gates.hpp"

namespace tarnwick {
namespace {

using namespace lifecycle;
using namespace lifecycle::fixture;
using Change = std::function<void(ActivityState&)>;

// Replaces the whole activity state, so each case starts from a document that has not loaded and
// draws its ids from the counting generator; an empty Change leaves it that way, which is the
// "before any page load" case.
void set_up(ShellState& shell, const Change& change) {
    auto state = shell.activity.lock();
    *state = ActivityState(&counting_id);
    if (change) change(*state);
}

// Captures its arguments by copy. It loads and connects a document, then has it accept one report
// with sequence 1 at t0; the ASSERT fails the test if the report is refused.
Change page(std::vector<BusyReason> busy, bool ready, Knowledge knowledge) {
    return [=](ActivityState& s) {
        s.navigate();
        s.connected = true;
        Activity report = busy_report(s, 1, busy);
        report.ready = ready;
        report.knowledge = knowledge;
        ASSERT_TRUE(s.accept(report, t0));
    };
}

Change and_then(Change first, Change second) {
    return [=](ActivityState& s) {
        first(s);
        second(s);
    };
}

// With no update busy, the download gate and the transfer gate must agree in every case. A
// document that never loaded passes only while ever_ready, download_busy and committed all stay
// false.
TEST(UpdateGates, DownloadRule) {
    const Change idle = page({}, true, Knowledge::known);
    const struct {
        const char* what;
        Change change;
        bool allowed;
    } cases[] = {
        {"before any page load, without a report", {}, true},
        {"unsaved work with unknown knowledge", page({BusyReason::unsaved_work}, true, Knowledge::unknown), true},
        {"idle page", idle, true},
        {"upload", page({BusyReason::unsaved_work, BusyReason::upload}, true, Knowledge::known), false},
        {"call", page({BusyReason::call}, true, Knowledge::known), false},
        {"not ready", page({}, false, Knowledge::known), false},
        {"page started, no report yet", [](ActivityState& s) { s.navigate(); }, false},
        {"never loaded but ever ready", [](ActivityState& s) { s.ever_ready = true; }, false},
        {"document window", and_then(idle, [](ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }), false},
        {"print", and_then(idle, [](ActivityState& s) { s.print_busy = true; }), false},
        {"download", [](ActivityState& s) { s.download_busy = true; }, false},
        {"committed", [](ActivityState& s) { s.committed = true; }, false},
    };
    for (const auto& c : cases) {
        ShellState shell;
        set_up(shell, c.change);
        EXPECT_EQ(updates_download_allowed(shell), c.allowed) << c.what;
        EXPECT_EQ(updates_transfer_allowed(shell), c.allowed) << c.what;
    }
}

// The approval is for quit while the open challenge is for reload, so both must go once the mark
// is set: the callback gets exactly the pair of current document id and challenge id.
TEST(UpdateGates, BusyMarkStartsOnceAndWithdrawsAnOpenChallenge) {
    ShellState shell;
    set_up(shell, and_then(page({BusyReason::unsaved_work}, true, Knowledge::known), [](ActivityState& s) {
               s.approval = Approval{"a", s.document_session_id, t0, 1, Action::quit};
           }));
    std::string challenge_id;
    std::string document_id;
    {
        auto state = shell.activity.lock();
        challenge_id = state->request(Action::reload, t0)->id;
        document_id = state->document_session_id;
    }

    std::vector<std::pair<std::string, std::string>> released;
    const ReleaseChallenge release = [&released](const std::string& document, const std::string& challenge) {
        released.emplace_back(document, challenge);
    };
    EXPECT_TRUE(set_update_download_busy(shell, true, release));
    EXPECT_EQ(released, (std::vector<std::pair<std::string, std::string>>{{document_id, challenge_id}}));
    {
        auto state = shell.activity.lock();
        EXPECT_TRUE(state->update_busy);
        EXPECT_FALSE(state->pending);
        EXPECT_FALSE(state->approval);
    }
    // The running transfer may go on, but no second download may start.
    EXPECT_FALSE(updates_download_allowed(shell));
    EXPECT_TRUE(updates_transfer_allowed(shell));
    // A second mark while update_busy is set is refused and must not call release again, so the
    // recorded list keeps one entry.
    EXPECT_FALSE(set_update_download_busy(shell, true, release));
    EXPECT_EQ(released.size(), 1u);

    // A print during the transfer stops it at the next chunk.
    shell.activity.lock()->print_busy = true;
    EXPECT_FALSE(updates_transfer_allowed(shell));

    // Clearing the mark succeeds even while a print is running; only the transfer gate looked at
    // print_busy.
    EXPECT_TRUE(set_update_download_busy(shell, false, release));
    EXPECT_FALSE(shell.activity.lock()->update_busy);
}

// An upload in the report refuses the mark. The snapshot is taken after the quit request, so the
// comparison also proves the pending request survived the refusal.
TEST(UpdateGates, RefusedMarkChangesNothing) {
    ShellState shell;
    set_up(shell, page({BusyReason::upload}, true, Knowledge::known));
    ActivityState before;
    {
        auto state = shell.activity.lock();
        ASSERT_TRUE(state->request(Action::quit, t0));
        before = *state;
    }
    bool released = false;
    EXPECT_FALSE(set_update_download_busy(shell, true,
                                          [&released](const std::string&, const std::string&) { released = true; }));
    EXPECT_FALSE(released);
    EXPECT_TRUE(*shell.activity.lock() == before);
}

TEST(UpdateGates, PoisonedLockClosesEveryGate) {
    ShellState shell;
    shell.activity.lock()->update_busy = true;
    // update_busy is set before poisoning, so the test can show that even a request to clear it
    // fails and changes nothing.
    shell.activity.poison_for_testing();
    bool released = false;
    const ReleaseChallenge release = [&released](const std::string&, const std::string&) { released = true; };
    EXPECT_FALSE(updates_download_allowed(shell));
    EXPECT_FALSE(updates_transfer_allowed(shell));
    EXPECT_FALSE(set_update_download_busy(shell, true, release));
    EXPECT_FALSE(set_update_download_busy(shell, false, release));
    EXPECT_TRUE(shell.activity.lock()->update_busy);  // stays set until a later call succeeds
    EXPECT_FALSE(released);
}

}  // namespace
}  // namespace tarnwick
