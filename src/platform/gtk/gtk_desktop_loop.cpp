// The main loop's side of the desktop: which thread is the main one, and the work other threads
// (and timers) hand to it.
#include <algorithm>
#include <mutex>
#include <utility>

#include "core/thread_check.hpp"
#include "platform/gtk/gtk_desktop.hpp"

namespace tarnwick::gtk {

bool on_main_thread() noexcept { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

// The portable code's check, so one message names every function called off the main thread.
void assert_main_thread(SourceLocation caller) noexcept { check_main_thread(on_main_thread(), caller); }

// Drops every queued task; later posts are refused. The tasks are destroyed outside the lock, as
// their captures may post (and be refused) while they go.
void close_queue(PostQueue& queue) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.closed = true;
        dropped.swap(queue.tasks);
    }
}

namespace {

void delete_queue_ref(gpointer data) { delete static_cast<std::shared_ptr<PostQueue>*>(data); }

// Runs the tasks that were queued when it started, one at a time; work they post waits for the
// next turn of the loop, so a task that posts itself cannot starve everything else.
gboolean drain_queue(gpointer data) {
    PostQueue& queue = **static_cast<std::shared_ptr<PostQueue>*>(data);
    std::size_t budget = 0;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        budget = queue.tasks.size();
    }
    for (; budget > 0; --budget) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.closed || queue.tasks.empty()) break;
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        task();
    }
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.closed || queue.tasks.empty()) {
        queue.wakeup_pending = false;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// A timer's task; it shares the post queue only to know whether the loop has ended.
struct DelayedTask {
    std::shared_ptr<PostQueue> queue;
    std::function<void()> task;
};

gboolean run_delayed(gpointer data) {
    auto* delayed = static_cast<DelayedTask*>(data);
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(delayed->queue->mutex);
        closed = delayed->queue->closed;
    }
    if (!closed && delayed->task) delayed->task();
    return G_SOURCE_REMOVE;
}

void delete_delayed(gpointer data) { delete static_cast<DelayedTask*>(data); }

}  // namespace

bool GtkDesktop::is_main_thread() const { return on_main_thread(); }

bool GtkDesktop::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->closed) return false;
    if (!task) return true;
    queue_->tasks.push_back(std::move(task));
    if (!queue_->wakeup_pending) {
        queue_->wakeup_pending = true;
        // g_idle_add_full is safe from any thread and wakes the main context if it sleeps. Default
        // priority, not idle: a page's answer posted here must not lose to a timer (the challenge
        // watchdog runs at default priority) or to redraws while the window is busy.
        g_idle_add_full(G_PRIORITY_DEFAULT, &drain_queue, new std::shared_ptr<PostQueue>(queue_), &delete_queue_ref);
    }
    return true;
}

bool GtkDesktop::post_delayed(std::chrono::nanoseconds delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        if (queue_->closed) return false;
    }
    // Whole milliseconds, rounded up: a timer never fires early. Zero still waits for the loop.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds(0)));
    const auto interval = static_cast<guint>(std::min<std::chrono::milliseconds::rep>(millis.count(), G_MAXUINT));
    // Safe from any thread, like g_idle_add_full.
    g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &run_delayed, new DelayedTask{queue_, std::move(task)},
                       &delete_delayed);
    return true;
}

}  // namespace tarnwick::gtk
