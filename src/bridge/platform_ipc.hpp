// The page-call queue: one worker thread carries every page call to the main thread and every
// answer back, one hop at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/desktop.hpp"

namespace tarnwick::platform_ipc {

inline constexpr std::size_t kSlots = 64;

class IpcJobs {
public:
    using Job = std::function<void()>;

    // Starts the worker thread.
    IpcJobs();
    ~IpcJobs();
    IpcJobs(const IpcJobs&) = delete;
    IpcJobs& operator=(const IpcJobs&) = delete;

    // Queues the job without blocking. False when all slots are taken or the worker is gone;
    // the job is then dropped unrun.
    bool admit(Job job);

private:
    struct Channel {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> jobs;
        bool closed = false;
    };
    static void work(const std::shared_ptr<Channel>& channel);
    std::shared_ptr<Channel> channel_;
};

// The answer to every request on the "ipc" custom scheme: page calls travel only through the
// message gate.
platform::SchemeResponse reject_uri();

}  // namespace tarnwick::platform_ipc
