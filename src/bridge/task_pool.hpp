// A few worker threads for page commands that answer later (and other work that must not hold
// up the main thread). Tasks run in no guaranteed order and take the locks they need themselves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnwick::tasks {

class TaskPool {
public:
    // Starts the threads; they are detached and end once the pool is gone and its queue empty.
    explicit TaskPool(std::size_t threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the task for the next free thread; never blocks and never runs it inline.
    void spawn(std::function<void()> task);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> tasks;
        bool closed = false;
    };
    static void work(const std::shared_ptr<Queue>& queue);
    std::shared_ptr<Queue> queue_;
};

inline constexpr std::size_t kSharedThreads = 4;

// The process-wide pool, started on first use and kept until the process ends.
TaskPool& shared();

}  // namespace tarnwick::tasks
