// The native message gate and the page-call queue.
//
// Every page call arrives as one envelope on a webview's message channel. The gate (judge)
// admits it only from the main frame of the webview it serves, from the origin the window's
// label allows, bounded, well-formed, carrying this process's invoke key and a well-formed
// transport nonce; anything else is dropped silently. The key travels beside the envelope, added
// by the desktop's relay where no page script can read it; the envelope itself never holds it. An admitted call travels
// to the main thread through IpcJobs, one worker thread and 64 slots, and its answer travels back the same way as a
// reply script that runs only in the document that asked. Each hop must reach the main thread within 1.5 s or is
// dropped: a late answer is worse than none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/url.hpp"
#include "foundation/config.hpp"
#include "platform/desktop.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::platform_ipc {

inline constexpr std::size_t kSlots = 64;
inline constexpr std::chrono::nanoseconds kHopDeadline = std::chrono::milliseconds(1500);
inline constexpr std::size_t kMaxBodyUnits = platform::kMaxMessageUnits;
inline constexpr std::size_t kNonceDigits = 32;
inline constexpr std::string_view kMainThreadRequired = "Native IPC gate requires the main thread";
inline constexpr std::string_view kInvalidJsonResponse = "Invalid native JSON response";
inline constexpr std::string_view kBinaryResponse = "Binary native responses are outside this desktop JSON contract";

// ---- The envelope ---------------------------------------------------------------------------

struct Options {
    // Extra request headers, in the order the reader met them (which is ascending key order).
    std::vector<std::pair<std::string, std::string>> headers;
    bool custom_protocol_ipc_blocked = false;

    // A JSON object with at most the keys "headers" (an object of strings) and
    // "customProtocolIpcBlocked" (a boolean).
    static Result<Options> read(const json::Value& value);
};

// The one JSON object a page posts for a call. Only the object form is read: every key but
// "options" present, none unknown, none repeated; "options" absent and null are the same. The
// invoke key is not among them: the page never has it.
struct Envelope {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    json::Value payload;
    std::optional<Options> options;
    std::string transport_nonce;

    static Result<Envelope> read(std::string_view text);
};

// ---- The gate -------------------------------------------------------------------------------

// What an admitted call becomes: the request, the gate's window label and the nonce of the
// document that sent it.
struct DispatchJob {
    invoke::Request request;
    std::string label;
    std::string nonce;
};

// The answer on its way back: the webview that received the call and the script to run there.
struct ReplyJob {
    invoke::WebViewHandle webview;
    std::string script;
};

// This process's invoke key: 32 random bytes as 64 lowercase hexadecimal digits, made once.
const std::string& invoke_key();

// True for exactly 32 ASCII hexadecimal digits of either case.
bool well_formed_nonce(std::string_view nonce);

// A valid HTTP header name (token characters, not empty) and value (no control byte but tab).
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// The request for an envelope from a document at the URL, carrying the invoke key the gate
// checked; none when a header is invalid. Header names are folded to lower case; of two entries
// with the same folded name the later one wins.
std::optional<invoke::Request> request(Envelope envelope, const url::Url& frame_url, std::string_view invoke_key);

// Judges one message the page posted: admitted only when it came from the webview the gate
// serves, from its main frame, from the origin the label allows ("main" and "aux-…": the
// compiled application origin; "support": the built-in pages; anything else: nothing), with a
// text body of at most 8192 UTF-16 units, the invoke key beside it, a frame URL of at most 8192
// bytes (measured before it is parsed), a body that reads as an envelope with a well-formed
// nonce, a frame URL that reads as a URL, and valid headers. Pure.
std::optional<DispatchJob> judge(const void* gate_webview, std::string_view label, const void* message_webview,
                                 const platform::PageMessage& message, std::string_view invoke_key,
                                 const config::AppOrigin& app_origin);

// Puts the gate on the webview for the window label: every message posted there is judged and
// an admitted call queued. Main thread only; otherwise fails with kMainThreadRequired and
// leaves the webview as it was. Installing again replaces the earlier gate.
Result<void> install(App& app, platform::WebView& webview, std::string label);

// ---- The queue ------------------------------------------------------------------------------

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

// The reply script for an answer. The value goes to the success callback, or to the failure
// callback for a failure, a success that is not JSON, or a binary success; it runs only where
// the page's document nonce still equals the call's.
std::string reply(const invoke::Response& response, std::uint32_t callback, std::uint32_t error,
                  std::string_view nonce);

// The answer to every request on the "ipc" custom scheme: page calls travel only through the
// message gate.
platform::SchemeResponse reject_uri();

}  // namespace tarnwick::platform_ipc
