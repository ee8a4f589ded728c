#include "bridge/platform_ipc.hpp"

#include "core/thread.hpp"

namespace tarnwick::platform_ipc {

IpcJobs::IpcJobs() : channel_(std::make_shared<Channel>()) {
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
    std::lock_guard<std::mutex> guard(channel_->mutex);
    if (channel_->closed || channel_->jobs.size() >= kSlots) return false;
    channel_->jobs.push_back(std::move(job));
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

platform::SchemeResponse reject_uri() {
    return platform::SchemeResponse{403, "Forbidden", "text/plain", {{"Cache-Control", "no-store"}},
                                    "Native IPC requires the WebKit message channel"};
}

}  // namespace tarnwick::platform_ipc
