#include "bridge/ipc_queue.hpp"

#include "core/thread.hpp"
#include "foundation/app.hpp"

namespace tarnwick::platform_ipc {

IpcJobs::IpcJobs(invoke::CommandHandler handler) : channel_(std::make_shared<Channel>()), handler_(std::move(handler)) {
    spawn_detached(ThreadOptions{"", 0, "unable to create the page-call worker thread"},
                   [channel = channel_]() { work(channel); });
}

IpcJobs::~IpcJobs() {
    // The worker may be waiting on a main-thread step that will never run at exit; it is not
    // joined. It owns the channel, so closing is all it needs to end after its current job.
    std::lock_guard<std::mutex> guard(channel_->mutex);
    channel_->closed = true;
    channel_->jobs.clear();
    channel_->ready.notify_all();
}

bool IpcJobs::admit(Job job) {
    {
        std::lock_guard<std::mutex> guard(channel_->mutex);
        if (channel_->closed || channel_->jobs.size() >= kSlots) return false;
        channel_->jobs.push_back(std::move(job));
    }
    // Woken once the lock is free, or the worker wakes only to wait for it.
    channel_->ready.notify_one();
    return true;
}

void IpcJobs::work(const std::shared_ptr<Channel>& channel) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(channel->mutex);
            channel->ready.wait(lock, [&] { return channel->closed || !channel->jobs.empty(); });
            if (channel->closed) return;
            job = std::move(channel->jobs.front());
            channel->jobs.pop_front();
        }
        job();
    }
}

void Completion::Slot::set() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    changed.notify_all();
}

void Completion::Slot::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return done; });
}

void Completion::signal() noexcept {
    if (slot_) {
        slot_->set();
        slot_.reset();
    }
}

namespace {

template <class Payload, class Step>
void queue(App& app, IpcJobs& jobs, Payload payload, Step step) {
    const Instant deadline = app.now() + kHopDeadline;
    App* handle = &app;
    // Shared so the closures stay copyable; the main-thread step takes the payload once.
    auto held = std::make_shared<Payload>(std::move(payload));
    (void)jobs.admit([handle, deadline, held, step]() {
        worker_step(*handle, deadline, [handle, deadline, held, step](Completion done) {
            step(*handle, deadline, std::move(*held), std::move(done));
        });
    });
}

}  // namespace

void defer(App& app, DispatchJob job) {
    auto* jobs = app.registry().try_state<IpcJobs>();
    if (jobs == nullptr) return;
    queue(app, *jobs, std::move(job),
          [handler = jobs->command_handler()](App& a, Instant deadline, DispatchJob j, Completion done) {
              dispatch_step(a, deadline, std::move(j), handler, std::move(done));
          });
}

void defer(App& app, ReplyJob job) {
    auto* jobs = app.registry().try_state<IpcJobs>();
    if (jobs == nullptr) return;
    queue(app, *jobs, std::move(job),
          [](App& a, Instant deadline, ReplyJob j, Completion done) { reply_step(a, deadline, j, std::move(done)); });
}

void worker_step(App& app, Instant deadline, MainStep step) {
    // At exactly the deadline the hop is still on time.
    if (app.now() > deadline) return;
    auto slot = std::make_shared<Completion::Slot>();
    // Held by the posted closure: when the loop drops the closure unrun, this signals.
    auto completion = std::make_shared<Completion>(slot);
    const bool posted = app.desktop().post(
        [completion = std::move(completion), step = std::move(step)]() { step(std::move(*completion)); });
    if (!posted) return;
    slot->wait();
}

void dispatch_step(App& app, Instant deadline, DispatchJob job, const invoke::CommandHandler& handler,
                   Completion done) {
    if (app.now() > deadline) {
        done.signal();
        return;
    }
    const auto window = app.window(job.label);
    if (!window || window->webview() == nullptr) {
        done.signal();
        return;
    }
    invoke::Responder responder = [&app, nonce = std::move(job.nonce)](
                                      const invoke::WebViewHandle& webview, const std::string& /*cmd*/,
                                      const invoke::Response& response, std::uint32_t callback, std::uint32_t error) {
        defer(app, ReplyJob{webview, reply(response, callback, error, nonce)});
    };
    invoke::route(app, window, std::move(job.request), std::move(responder), handler);
    done.signal();
}

void reply_step(App& app, Instant deadline, const ReplyJob& job, Completion done) {
    if (app.now() > deadline) {
        done.signal();
        return;
    }
    if (platform::WebView* view = job.webview.get(); view != nullptr) (void)view->evaluate_script(job.script);
    done.signal();
}

}  // namespace tarnwick::platform_ipc
