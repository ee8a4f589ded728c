// The page-call queue: an admitted call travels to the main thread through IpcJobs, one worker
// thread and 64 slots, and its answer travels back the same way. Each hop must reach the main
// thread within 1.5 s or is dropped: a late answer is worse than none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bridge/invoke.hpp"
#include "bridge/ipc_reply.hpp"
#include "core/clock.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::platform_ipc {

inline constexpr std::size_t kSlots = 64;
inline constexpr std::chrono::nanoseconds kHopDeadline = std::chrono::milliseconds(1500);

// What an admitted call becomes: the request, the gate's window label and the nonce of the
// document that sent it.
struct DispatchJob {
    invoke::Request request;
    std::string label;
    std::string nonce;
};

// Not the task pool's queue (tasks::TaskPool), though both are a deque behind a condition
// variable: this one is bounded at kSlots and refuses beyond it, since a page could otherwise
// queue without limit, and its one worker spends most of each job blocked on a main-thread hop,
// so page calls are carried in order, one hop at a time. The task pool is unbounded (only the
// shell itself queues there) and runs several workers in no order. One type serving both would
// need both policies as options; two small types read more plainly.
class IpcJobs {
public:
    using Job = std::function<void()>;

    // Starts the worker thread. Every routed page call goes to the handler, fixed for the
    // queue's life.
    explicit IpcJobs(invoke::CommandHandler handler = {});
    ~IpcJobs();
    IpcJobs(const IpcJobs&) = delete;
    IpcJobs& operator=(const IpcJobs&) = delete;

    // Queues the job without blocking. False when all slots are taken or the worker is gone;
    // the job is then dropped unrun.
    bool admit(Job job);

    // The command handler every routed call goes to.
    [[nodiscard]] const invoke::CommandHandler& command_handler() const { return handler_; }

private:
    struct Channel {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> jobs;
        bool closed = false;
    };
    static void work(const std::shared_ptr<Channel>& channel);
    std::shared_ptr<Channel> channel_;
    const invoke::CommandHandler handler_;
};

// One-shot signal from a main-thread step to the worker waiting for it. Signals when told to,
// and at the latest when destroyed, so a step that never runs still releases the worker.
class Completion {
public:
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        void set();
        void wait();
    };

    explicit Completion(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Completion(Completion&& other) noexcept : slot_(std::move(other.slot_)) {}
    Completion& operator=(Completion&&) = delete;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { signal(); }

    void signal() noexcept;

private:
    std::shared_ptr<Slot> slot_;
};

using MainStep = std::function<void(Completion done)>;

// Queues the call (deadline now + 1.5 s) on the registered IpcJobs, for its command handler;
// dropped when there is no IpcJobs or no free slot.
void defer(App& app, DispatchJob job);
// Queues the answer with a deadline of its own, counted from now.
void defer(App& app, ReplyJob job);

// The worker's part of a hop: on time (now not later than the deadline), posts the step to the
// main thread and waits until it signals or is destroyed unrun; late, or when posting fails,
// returns at once.
void worker_step(App& app, Instant deadline, MainStep step);

// The main-thread part of a call: routes it from the webview of the window with the job's label
// to the handler. Late or without that window the call is dropped. Signals completion on every
// path.
void dispatch_step(App& app, Instant deadline, DispatchJob job, const invoke::CommandHandler& handler, Completion done);

// The main-thread part of an answer: evaluates the script in the webview that received the
// call, unless late or that webview is gone. Signals completion on every path.
void reply_step(App& app, Instant deadline, const ReplyJob& job, Completion done);

}  // namespace tarnwick::platform_ipc
