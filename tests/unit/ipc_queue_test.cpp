/*
 * Exercises the IPC worker queue and the hops between worker and main thread. A job admitted to
 * IpcJobs runs on the worker; worker_step posts a main-thread step to the desktop loop and waits
 * on a Completion until the step signals, returns or is destroyed. dispatch_step routes an
 * admitted call, reply_step evaluates a reply script in the webview that was called, and defer
 * puts either kind back on the queue with a deadline. A manual clock makes the deadline edges
 * exact: at the deadline the step runs, one nanosecond later it is dropped. The reply script's
 * exact text and a full page round trip close the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>

#include "bridge/ipc_queue.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick::platform_ipc {
namespace {

using namespace std::chrono_literals;
using bridge_fixture::kNonce;

// ---- Queue bound ------------------------------------------------------------------------------

TEST(IpcJobs, SixtyFourWaitWhileTheWorkerIsBusyAndTheSixtyFifthIsDropped) {
    // One job may run on the worker while at most 64 wait; the running job does not count toward
    // the 64.
    IpcJobs jobs;
    std::latch started(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first job parks the worker until release; the latch tells the test the worker has taken
    // it, so all 64 that follow sit in the queue.
    ASSERT_TRUE(jobs.admit([&started, released] {
        started.count_down();
        released.wait();
    }));
    started.wait();  // the worker holds the first job; the queue itself is empty

    std::atomic<int> ran{0};
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(jobs.admit([&ran] { ++ran; })) << i;
    bool dropped_ran = false;
    // A 65th admission is refused while 64 wait, and the refused job never runs.
    EXPECT_FALSE(jobs.admit([&dropped_ran] { dropped_ran = true; }));

    std::promise<void> last;
    release.set_value();
    // Admission order is run order: once this one runs, every earlier one has.
    while (!jobs.admit([&last] { last.set_value(); })) std::this_thread::yield();
    // The 10 s bound turns a stuck worker into a failure instead of a hang.
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ran.load(), 64);
    EXPECT_FALSE(dropped_ran);
}

// ---- Deadlines and completion -------------------------------------------------------------

class HopTest : public ::testing::Test {
protected:
    // Declared before app, desktop and clock are constructed first, so app receives live objects.
    HopTest() : app(desktop, clock) {}

    // Runs the worker's part of a hop on a thread of its own, as the worker does.
    std::future<void> worker(Instant deadline, MainStep step) {
        // mutable lets the captured step be moved again into worker_step.
        return std::async(std::launch::async, [this, deadline, step = std::move(step)]() mutable {
            worker_step(app, deadline, std::move(step));
        });
    }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
};

TEST_F(HopTest, TheWorkerPostsAtExactlyTheDeadlineAndDropsOneNanosecondLater) {
    // A deadline equal to now: the step must still be posted.
    const Instant deadline = clock.now();
    bool ran = false;
    auto on_time = worker(deadline, [&ran](Completion done) {
        ran = true;
        done.signal();
    });
    // The worker posts one step and then blocks; the test waits for that step, checks the worker
    // has not finished, and only then runs it.
    ASSERT_TRUE(desktop.wait_for_pending(1));
    EXPECT_NE(on_time.wait_for(0ms), std::future_status::ready) << "the worker waits for the main-thread step";
    desktop.run_pending();
    ASSERT_EQ(on_time.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ran);

    // One nanosecond past the same deadline, the worker returns without posting anything.
    clock.advance(1ns);
    auto late = worker(deadline, [](Completion) { ADD_FAILURE() << "a late hop must not be posted"; });
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(desktop.pending(), 0u);
}

// defer gives the job a deadline 1.5 s after admission: advancing 1500 ms posts the reply, while
// 1500 ms plus 1 ns drops it.
TEST_F(HopTest, DeferGivesTheHopOnePointFiveSecondsFromAdmission) {
    IpcJobs& jobs = app.manage<IpcJobs>();
    for (const Nanos late_by : {Nanos(0), Nanos(1)}) {
        // Hold the worker so the clock can move between admission and the worker's turn.
        std::promise<void> hold;
        std::shared_future<void> held = hold.get_future().share();
        // Blocks the worker so the deferred reply waits in the queue while the clock moves.
        ASSERT_TRUE(jobs.admit([held] { held.wait(); }));
        defer(app, ReplyJob{{}, "script"});
        clock.advance(std::chrono::milliseconds(1500) + late_by);
        std::promise<void> behind;
        // Queued after the deferred reply, so by the time it runs the reply has been posted or
        // dropped.
        ASSERT_TRUE(jobs.admit([&behind] { behind.set_value(); }));
        hold.set_value();
        // On time, the worker waits on the posted reply step, so the test must run it or the job
        // behind would never start.
        if (late_by == Nanos(0)) {
            EXPECT_TRUE(desktop.wait_for_pending(1)) << "on time at exactly 1.5 s";
            desktop.run_pending();
        }
        ASSERT_EQ(behind.get_future().wait_for(10s), std::future_status::ready);
        // Zero in both passes: the on-time step was run, and the late one was never posted.
        EXPECT_EQ(desktop.pending(), 0u) << "late by " << late_by.count() << " ns";
    }
}

TEST_F(HopTest, AStepDestroyedUnrunStillReleasesTheWorker) {
    // Passes only if the worker finishes after its posted step is destroyed without running.
    auto hop = worker(clock.now(), [](Completion) { ADD_FAILURE() << "dropped, never run"; });
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.drop_pending();
    EXPECT_EQ(hop.wait_for(10s), std::future_status::ready);
}

TEST_F(HopTest, AStepThatReturnsWithoutSignallingStillReleasesTheWorker) {
    // The step ignores its Completion; the worker must still finish once the step returns.
    auto hop = worker(clock.now(), [](Completion) {});
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.run_pending();
    EXPECT_EQ(hop.wait_for(10s), std::future_status::ready);
}

TEST_F(HopTest, AFailedPostReturnsAtOnce) {
    // With the loop ended, posting fails and the worker must return without waiting.
    desktop.loop_ended = true;
    auto hop = worker(clock.now(), [](Completion) { ADD_FAILURE() << "never posted"; });
    EXPECT_EQ(hop.wait_for(10s), std::future_status::ready);
}

// Whether a main-thread step signalled before it returned.
struct Signal {
    // Shares the Completion's slot so the test can read done after the step returns, under the
    // same mutex.
    std::shared_ptr<Completion::Slot> slot = std::make_shared<Completion::Slot>();
    Completion completion() const { return Completion(slot); }
    [[nodiscard]] bool done() const {
        std::lock_guard<std::mutex> guard(slot->mutex);
        return slot->done;
    }
};

// A dispatch job with callback 7, error 8, an application URL, an empty object body and the
// process key; the label chooses the target window.
DispatchJob job_for(const std::string& label, const std::string& cmd) {
    return DispatchJob{invoke::Request{cmd, 7, 8, *url::parse(bridge_fixture::app_url("/dashboard")),
                                       json::Value::object(), invoke_key()},
                       label, kNonce};
}

TEST_F(HopTest, TheDispatchStepRoutesOnTimeDropsLateAndSignalsEitherWay) {
    const invoke::CommandHandler answers = [](invoke::Call call) {
        call.resolve(invoke::Response::success(nullptr));
        return true;
    };
    // The queue gets the answering handler, so the synchronous answer can be deferred back as a
    // reply hop.
    app.manage<IpcJobs>(answers);
    desktop.add_window("main");
    const Instant deadline = clock.now();

    Signal on_time;
    // On time: the handler is routed and resolves at once, and the completion is signalled before
    // dispatch_step returns.
    dispatch_step(app, deadline, job_for("main", "report_activity"), answers, on_time.completion());
    EXPECT_TRUE(on_time.done());
    // The synchronous answer is queued as a reply hop; the worker carries it to the main thread.
    ASSERT_TRUE(
        bridge_fixture::pump_until(desktop, [&] { return !desktop.fake_window("main")->view.scripts.empty(); }));

    // One nanosecond past the deadline, the refusing handler would fail the test if routed, yet
    // the step still signals.
    clock.advance(1ns);
    Signal late;
    const invoke::CommandHandler refuses = [](invoke::Call) {
        ADD_FAILURE() << "a late call must not be routed";
        return false;
    };
    dispatch_step(app, deadline, job_for("main", "report_activity"), refuses, late.completion());
    EXPECT_TRUE(late.done());

    Signal closed;
    // No window has this label, so nothing is routed, and the worker is still released.
    dispatch_step(app, clock.now(), job_for("aux-gone", "print_document"), refuses, closed.completion());
    EXPECT_TRUE(closed.done());
}

TEST_F(HopTest, TheReplyStepEvaluatesOnlyOnTimeAndOnlyInTheWebviewThatWasCalled) {
    fake::FakeWindow& support = desktop.add_window("support");
    // The handle pairs the window with its webview's identity, and a reply must match both.
    const invoke::WebViewHandle handle{desktop.window("support"), support.view.identity()};
    const Instant deadline = clock.now();

    Signal on_time;
    reply_step(app, deadline, ReplyJob{handle, "one"}, on_time.completion());
    EXPECT_TRUE(on_time.done());
    EXPECT_EQ(support.view.scripts, std::vector<std::string>{"one"});

    clock.advance(1ns);
    Signal late;
    reply_step(app, deadline, ReplyJob{handle, "late"}, late.completion());
    EXPECT_TRUE(late.done());
    EXPECT_EQ(support.view.scripts.size(), 1u);

    // The window closed and a new one took its label: the reply is not for that webview.
    desktop.remove_window("support");
    // Same label but a new webview identity, so the stale reply is not evaluated there.
    fake::FakeWindow& reopened = desktop.add_window("support");
    Signal gone;
    reply_step(app, clock.now(), ReplyJob{handle, "stale"}, gone.completion());
    EXPECT_TRUE(gone.done());
    EXPECT_TRUE(reopened.view.scripts.empty());
}

TEST_F(HopTest, DeferWithoutTheQueueDropsTheJob) {
    // Without an IpcJobs managed by the app, defer drops both kinds of job and posts nothing.
    defer(app, job_for("main", "report_activity"));
    defer(app, ReplyJob{{}, "x"});
    EXPECT_EQ(desktop.pending(), 0u);
}

// ---- Reply script ---------------------------------------------------------------------------

TEST(ReplyScript, IsTheFixedTextAroundTheChosenIdAndValue) {
    struct Case {
        const char* name;
        invoke::Response response;
        std::string expected_tail;  // after the nonce test
    };
    const std::string ls = "\xE2\x80\xA8";
    const std::string ps = "\xE2\x80\xA9";
    // Success text is reparsed and written compactly with sorted keys; text that is not JSON
    // becomes an error reply under the error id; failures also use the error id.
    const Case cases[] = {
        {"success null", invoke::Response::success(nullptr), "(7, JSON.parse(\"null\"))"},
        {"success object, keys sorted", invoke::Response::success_text(R"({ "b": 1, "a": [true, "x"] })"),
         R"((7, JSON.parse("{\"a\":[true,\"x\"],\"b\":1}")))"},
        {"success that is not JSON", invoke::Response::success_text("{oops"),
         R"((4294967295, JSON.parse("\"Invalid native JSON response\"")))"},
        {"failure text with quotes, a backslash and both separators",
         invoke::Response::failure("say \"hi\"\\" + ls + ps + "</script>"),
         R"((4294967295, JSON.parse("\"say \\\"hi\\\"\\\\\u2028\u2029</script>\"")))"},
    };
    // The callback runs only in a document whose nonce equals the job's.
    const std::string head = "if (window.__TARNWICK_INTERNALS__?.__TARNWICK_DOCUMENT_NONCE__ === \"" +
                             std::string(kNonce) + "\") window.__TARNWICK_INTERNALS__.runCallback";
    for (const auto& c : cases) {
        // Callback id 7 and error id 4294967295, so each tail shows which id was chosen.
        const std::string script = reply(c.response, 7, 4294967295u, kNonce);
        EXPECT_EQ(script, head + c.expected_tail) << c.name;
        EXPECT_EQ(script.find(ls), std::string::npos) << c.name;
        EXPECT_EQ(script.find(ps), std::string::npos) << c.name;
    }
    // The fixed pieces are 71 bytes; the object's name twice and the runner's name come on top.
    const std::string minimal = reply(invoke::Response::success(nullptr), 0, 1, "");
    EXPECT_EQ(minimal.size(), 71 + 2 * std::string("__TARNWICK_INTERNALS__").size() +
                                  std::string("runCallback").size() + std::string("\"\"").size() +
                                  std::string("0").size() + std::string("\"null\"").size());
}

// ---- A whole call ---------------------------------------------------------------------------

TEST(PageCall, TravelsFromThePageThroughTheGateAndBackAsAReplyInTheCallingWebview) {
    bridge_fixture::Shell shell;
    fake::FakeWindow& main = shell.main(bridge_fixture::app_url("/dashboard"));
    ASSERT_TRUE(install(shell.app, main.view, "main"));

    // Nothing acceptable: dropped at the gate, nothing queued.
    platform::PageMessage foreign = bridge_fixture::message(json::compact(bridge_fixture::envelope()));
    // A sub-frame message is refused at the gate, so it queues nothing and produces no reply.
    foreign.main_frame = false;
    main.view.post_from_page(foreign);

    // An unknown command makes the round trip and is refused by the router.
    main.view.post_from_page(bridge_fixture::message(json::compact(bridge_fixture::envelope("open_anything"))));
    // Two hops: the call to the main thread, the reply back into the page.
    ASSERT_TRUE(bridge_fixture::pump_until(shell.desktop, [&] { return !main.view.scripts.empty(); }));
    // Exactly one script: the refused sub-frame message added none.
    ASSERT_EQ(main.view.scripts.size(), 1u);
    // The router refuses the unknown command, and the failure comes back under the envelope's
    // error id 8.
    EXPECT_EQ(main.view.scripts[0], reply(invoke::Response::failure("Unknown command"), 7, 8, kNonce));
}

}  // namespace
}  // namespace tarnwick::platform_ipc
