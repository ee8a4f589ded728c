/*
 * Tests the print flow for auxiliary document windows. It covers the request-body check, and
 * begin, finish, active and request_close over a PrintState session plus the shared lifecycle
 * ActivityState. It also covers the one-value channel between threads, and the print_document
 * command driven on a fake desktop with a fake printer. begin refuses in a fixed order; on success
 * it sets print_busy and drops any pending approval. finish ends only the session whose id matches
 * and hands back a close asked for meanwhile. The fixture runs the command on a worker thread
 * while the test plays the main thread, so each test joins the worker before reading the answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/uuid.hpp"
#include "fake/fake_printer.hpp"
#include "unit/guard_fixture.hpp"
#include "windows/document_windows.hpp"
#include "windows/model/print_state.hpp"
#include "windows/printing.hpp"
#include "windows/printing_channel.hpp"

namespace tarnwick::printing {
namespace {

using lifecycle::ActivityState;
using Lifecycle = GuardedMutex<ActivityState>;

// Deterministic id generator handed to begin so that the returned session id can be compared;
// uuid::v4 is used where a distinct id is needed.
std::string fixed_id() { return "11111111-2222-4333-8444-555555555555"; }
constexpr const char* kLabel = "aux-1";

// The two guarded records begin needs. kLabel is registered up front, so only each row's setup
// decides which refusal fires.
struct Locks {
    PrintState prints;
    Lifecycle lifecycle;
    Locks() { lifecycle.lock()->auxiliary_windows.insert(kLabel); }
};

TEST(PrintingEmpty, OnlyTheEmptyObjectPasses) {
    const std::pair<const char*, bool> cases[] = {
        {"{}", true},    {" { } ", true}, {"null", false},           {"[]", false},
        {"0", false},    {"\"\"", false}, {"{\"target\":1}", false}, {"{\"file\":\"a.pdf\"}", false},
        {"[{}]", false}, {"true", false},
    };
    // Every text must parse first. empty accepts only an object with no members (surrounding
    // whitespace allowed); arrays, null, scalars and non-empty objects all fail with kNotEmpty.
    for (const auto& [text, accepted] : cases) {
        const auto value = json::parse_strict(text);
        ASSERT_TRUE(value) << text;
        const auto verdict = empty(*value);
        EXPECT_EQ(static_cast<bool>(verdict), accepted) << text;
        if (!accepted) {
            EXPECT_EQ(verdict.error(), kNotEmpty) << text;
        }
    }
}

TEST(PrintingBegin, RefusesInOrderAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Locks&)> setup;
        std::string_view text;
        const char* label = kLabel;
    };
    // Two rows show that kNotDocumentWindow wins over a busy download. "main" is refused even when
    // it is inserted into auxiliary_windows, so registration alone does not admit the main window.
    const Case cases[] = {
        // Each row also sets up every later refusal, so the first one in order must win.
        {"print state poisoned",
         [](Locks& l) {
             // Both locks are poisoned, so a broken print state must be reported before a broken
             // lifecycle.
             l.prints.session.poison_for_testing();
             l.lifecycle.poison_for_testing();
         },
         kStateUnavailable},
        {"a print runs",
         [](Locks& l) {
             *l.prints.session.lock() = Session{"other", "aux-2", false};
             // A session running in another window is reported as kPrintRunning even though the
             // lifecycle lock is also poisoned.
             l.lifecycle.poison_for_testing();
         },
         kPrintRunning},
        {"lifecycle poisoned", [](Locks& l) { l.lifecycle.poison_for_testing(); }, kLifecycleUnavailable},
        {"unregistered window", [](Locks& l) { l.lifecycle.lock()->download_busy = true; }, kNotDocumentWindow,
         "aux-9"},
        {"the main window", [](Locks& l) { l.lifecycle.lock()->auxiliary_windows.insert("main"); }, kNotDocumentWindow,
         "main"},
        {"committed", [](Locks& l) { l.lifecycle.lock()->committed = true; }, kNativeOperationRunning},
        {"download", [](Locks& l) { l.lifecycle.lock()->download_busy = true; }, kNativeOperationRunning},
        {"update", [](Locks& l) { l.lifecycle.lock()->update_busy = true; }, kNativeOperationRunning},
        {"print busy", [](Locks& l) { l.lifecycle.lock()->print_busy = true; }, kNativeOperationRunning},
    };
    for (const auto& c : cases) {
        Locks locks;
        c.setup(locks);
        // Snapshots taken before begin, so each row can prove a refusal leaves the session and
        // print_busy as they were.
        const auto session_before = locks.prints.session.lock()->has_value();
        const bool busy_before = locks.lifecycle.lock()->print_busy;
        const auto begun = begin(locks.prints, locks.lifecycle, c.label, &fixed_id);
        ASSERT_FALSE(begun) << c.name;
        EXPECT_EQ(begun.error(), c.text) << c.name;
        EXPECT_EQ(locks.prints.session.lock()->has_value(), session_before) << c.name;
        EXPECT_EQ(locks.lifecycle.lock()->print_busy, busy_before) << c.name;
    }
}

TEST(PrintingBegin, MarksPrintBusyAndDropsTheApproval) {
    Locks locks;
    // A pending quit approval; begin must clear it so the approval cannot be consumed while the
    // print runs.
    locks.lifecycle.lock()->approval = lifecycle::Approval{"c", "d", Instant{}, 1, lifecycle::Action::quit};
    const auto begun = begin(locks.prints, locks.lifecycle, kLabel, &fixed_id);
    ASSERT_TRUE(begun) << begun.error();
    EXPECT_EQ(*begun, fixed_id());
    {
        auto activity = locks.lifecycle.lock();
        EXPECT_TRUE(activity->print_busy);
        EXPECT_FALSE(activity->approval) << "an approval given before the print must not apply during it";
    }
    EXPECT_TRUE(active(locks.prints));
    EXPECT_TRUE(active_for(locks.prints, kLabel));
    EXPECT_FALSE(active_for(locks.prints, "aux-2"));
}

TEST(PrintingFinish, OnlyTheCurrentSessionEndsAndItsCloseIsHandedBack) {
    Locks locks;
    const std::string id = *begin(locks.prints, locks.lifecycle, kLabel, &fixed_id);
    // request_close answers true only for the window whose print is running, and records the
    // request for finish to hand back.
    EXPECT_FALSE(request_close(locks.prints, "aux-2"));
    EXPECT_TRUE(request_close(locks.prints, kLabel));

    EXPECT_EQ(finish(locks.prints, locks.lifecycle, "stale"), std::nullopt);
    EXPECT_TRUE(active(locks.prints)) << "a stale id must not end the running print";
    EXPECT_TRUE(locks.lifecycle.lock()->print_busy);

    // The matching id ends the session, clears print_busy and returns the label whose close was
    // held back.
    EXPECT_EQ(finish(locks.prints, locks.lifecycle, id), std::optional<std::string>(kLabel));
    EXPECT_FALSE(active(locks.prints));
    EXPECT_FALSE(locks.lifecycle.lock()->print_busy);

    // A late second end of the same print, and a print begun after it, are left alone.
    const std::string next = *begin(locks.prints, locks.lifecycle, kLabel, &uuid::v4);
    // The next session was begun with uuid::v4, so its id differs; the old id must neither end it
    // nor return a close.
    EXPECT_EQ(finish(locks.prints, locks.lifecycle, id), std::nullopt);
    EXPECT_TRUE(active_for(locks.prints, kLabel));
    EXPECT_EQ(finish(locks.prints, locks.lifecycle, next), std::nullopt) << "no close was asked for";
}

TEST(PrintingLocks, PoisonedAnswersLeanTowardsSafety) {
    Locks locks;
    const std::string id = *begin(locks.prints, locks.lifecycle, kLabel, &fixed_id);
    // With the lifecycle poisoned, finish still clears the session but cannot clear print_busy,
    // and it reports no close.
    locks.lifecycle.poison_for_testing();
    EXPECT_EQ(finish(locks.prints, locks.lifecycle, id), std::nullopt);
    EXPECT_FALSE(active(locks.prints));
    EXPECT_TRUE(locks.lifecycle.lock()->print_busy) << "a poisoned record keeps print busy";

    Locks poisoned;
    // A poisoned session makes active say true, which blocks new prints, while active_for and
    // request_close say false.
    poisoned.prints.session.poison_for_testing();
    EXPECT_TRUE(active(poisoned.prints)) << "the menu must refuse to print";
    EXPECT_FALSE(active_for(poisoned.prints, kLabel));
    EXPECT_FALSE(request_close(poisoned.prints, kLabel));
}

TEST(PrintingChannel, ClosesWhenTheLastSenderGoesWithoutAValue) {
    {
        // Copies of a Sender share one slot. The first try_send fills it and later sends return
        // false. wait yields the stored result, whose success value here is true.
        auto [sender, receiver] = channel();
        Sender copy = sender;
        EXPECT_TRUE(copy.try_send(true));
        EXPECT_FALSE(sender.try_send(fail("late"))) << "room for one value only";
        const auto value = receiver.wait();
        ASSERT_TRUE(value && *value);
        EXPECT_TRUE(**value);
    }
    {
        auto [sender, receiver] = channel();
        std::optional<Sender> held(std::move(sender));
        // Dropping the last sender, here from another thread, must wake a blocked wait with
        // nullopt instead of leaving it hanging.
        std::thread dropper([&held] { held.reset(); });
        EXPECT_EQ(receiver.wait(), std::nullopt);
        dropper.join();
    }
}

// ---- The print command on the fake desktop ----------------------------------------------------

class PrintDocument : public guard_fixture::ShellTest {
protected:
    // kLabel must exist both as a desktop window and as a registered auxiliary window, or begin
    // refuses with kNotDocumentWindow.
    PrintDocument() {
        desktop.add_window(kLabel);
        app.state<ShellState>().activity.lock()->auxiliary_windows.insert(kLabel);
    }

    // Runs the command on a worker thread, as the task pool does, and plays the main thread
    // until it has posted its step.
    void send(json::Value body = json::Value::object()) {
        // The callback and error ids are 1 and 2. The completion writes answer on the worker
        // thread, so answer is read only after join.
        invoke::Call call{&app, desktop.window(kLabel),
                          invoke::Request{"print_document", 1, 2, *url::parse("about:blank"), std::move(body), ""},
                          [this](invoke::Response response) { answer = std::move(response); }};
        // print_document posts a step to the main thread and waits on it, so the test must
        // run_pending or drop_pending on its own thread for the worker to finish.
        worker = std::thread([this, call = std::move(call)] { print_document(call, printer); });
    }
    void join() {
        if (worker.joinable()) worker.join();
    }
    // Joins so that a failed assertion never destroys a joinable std::thread, which would call
    // std::terminate.
    ~PrintDocument() override { join(); }

    bool print_busy() { return lifecycle_lock().lock()->print_busy; }
    bool session() { return active(app.state<PrintState>()); }

    fake::FakePrinter printer;
    std::thread worker;
    std::optional<invoke::Response> answer;
};

TEST_F(PrintDocument, AnswersTheDialogsResultAfterTheSessionEnded) {
    // Two rounds on one fixture: the second begin succeeds only if the first round fully cleared
    // the session and print_busy.
    for (const bool success : {true, false}) {
        send();
        // Waits until the worker has posted its step; running that step is what opens the fake
        // printer's dialog.
        ASSERT_TRUE(desktop.wait_for_pending(1));
        desktop.run_pending();
        ASSERT_TRUE(printer.open());
        EXPECT_TRUE(print_busy());
        printer.answer(success);
        EXPECT_FALSE(print_busy()) << "print busy is clear before the page hears the result";
        join();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, invoke::Response::Kind::json);
        EXPECT_EQ(answer->body, success ? "true" : "false");
    }
    // Both rounds reached the printer for the same window, and a printed or declined dialog posts
    // no notice.
    EXPECT_EQ(printer.started, (std::vector<std::string>{kLabel, kLabel}));
    EXPECT_TRUE(settle_notices().empty());
}

TEST_F(PrintDocument, APrintTornDownWithoutAnAnswerStillEndsTheSession) {
    send();
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.run_pending();
    // The dialog is torn down without an answer; the command still answers kNoCompletion, ends the
    // session and shows the same text as a notice.
    ASSERT_TRUE(printer.drop());
    join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value(std::string(kNoCompletion)));
    EXPECT_FALSE(session());
    EXPECT_FALSE(print_busy()) << "otherwise reload, quit and downloads stay blocked for the whole run";
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{std::string(kNoCompletion)}));
}

TEST_F(PrintDocument, AStepThatNeverRunsEndsTheSession) {
    send();
    ASSERT_TRUE(desktop.wait_for_pending(1));
    // The posted step is discarded unrun; the worker must still get out of its wait and answer
    // kNoCompletion.
    desktop.drop_pending();
    join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value(std::string(kNoCompletion)));
    EXPECT_FALSE(print_busy());
}

TEST_F(PrintDocument, ARefusedDialogIsShownAndEndsTheSession) {
    // The fake printer refuses to open, so the refusal comes from the main-thread step and is both
    // answered and shown.
    printer.refuse = std::string(kDialogOpen);
    send();
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.run_pending();
    join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value(std::string(kDialogOpen)));
    EXPECT_FALSE(session());
    EXPECT_FALSE(print_busy());
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{std::string(kDialogOpen)}));
}

TEST_F(PrintDocument, RefusalsAreShownExceptForTheBody) {
    // The body is refused before any step is posted, so join returns without run_pending.
    send(json::parse_strict(R"({"target":"x"})").value());
    join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value(std::string(kNotEmpty)));
    EXPECT_TRUE(settle_notices().empty()) << "a bad body is the page's business, not the user's";

    // A busy download makes begin refuse. Across both requests the printer never starts.
    lifecycle_lock().lock()->download_busy = true;
    answer.reset();
    send();
    join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value(std::string(kNativeOperationRunning)));
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{std::string(kNativeOperationRunning)}));
    EXPECT_TRUE(printer.started.empty());
}

TEST_F(PrintDocument, ACloseDuringThePrintWaitsForItsEnd) {
    send();
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.run_pending();
    ASSERT_TRUE(printer.open());

    EXPECT_FALSE(auxiliary::close_requested(app, kLabel)) << "the title bar's close is held back";
    // The page's close is deferred; the run_pending below would carry it out if the print did not
    // hold it back.
    auxiliary::page_close(app, kLabel);
    desktop.run_pending();
    EXPECT_TRUE(desktop.window(kLabel)) << "the page's close is held back too";
    EXPECT_FALSE(auxiliary::navigation(app, kLabel, "about:blank")) << "no navigation while printing";
    EXPECT_TRUE(settle_notices().empty()) << "and silently";

    printer.answer(false);
    join();
    // After the dialog answers and the worker ends, running pending work carries out the held
    // close, so the window is gone.
    desktop.run_pending();
    EXPECT_FALSE(desktop.window(kLabel)) << "closed once the print ended";
    EXPECT_TRUE(auxiliary::close_requested(app, kLabel));
}

}  // namespace
}  // namespace tarnwick::printing
