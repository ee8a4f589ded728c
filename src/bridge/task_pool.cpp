/*
 * Runs queued closures on detached threads that share one Queue with the pool through a
 * shared_ptr, so the queue outlives the pool while any thread still waits on it. spawn appends
 * under the mutex and wakes one thread; the destructor marks the queue closed and wakes them all.
 */
#include "bridge/task_pool.hpp"

#include <string>

#include "core/thread.hpp"

namespace tarnwick::tasks {

TaskPool::TaskPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
    for (std::size_t i = 0; i < threads; ++i) {
        spawn_detached(ThreadOptions{"tarnwick-task", 0, "unable to create a task thread"},
                       [queue = queue_]() { work(queue); });
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard<std::mutex> guard(queue_->mutex);
        queue_->closed = true;
    }
    queue_->ready.notify_all();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->ready.notify_one();
}

void TaskPool::work(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->ready.wait(lock, [&] { return queue->closed || !queue->tasks.empty(); });
            // After close, threads keep draining and return only on an empty queue, so tasks
            // queued before destruction still run.
            if (queue->tasks.empty()) return;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        task();
    }
}

TaskPool& shared() {
    // Never destroyed: tasks may still run while static objects are torn down at exit.
    static TaskPool* pool = new TaskPool(kSharedThreads);
    return *pool;
}

}  // namespace tarnwick::tasks
