/*
 * Creates POSIX threads for the shell. create packs the name and body into a heap Start record,
 * and trampoline takes ownership of it on the new thread, names the thread and runs the body. Each
 * failure of attribute setup or thread creation ends in fatal with the caller's message or a
 * default one. spawn_detached leaves the thread to end on its own, while run_on_thread_and_wait
 * joins it.
 */
#include "core/thread.hpp"

#include <pthread.h>

#include <memory>

namespace tarnwick {

namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* trampoline(void* raw) {
    // The unique_ptr frees the record when the body returns.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    if (!start->name.empty()) {
        // Linux takes at most 16 bytes including the terminator, so longer names are cut to 15
        // characters.
        pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    }
    start->body();
    return nullptr;
}

pthread_t create(const ThreadOptions& options, std::function<void()> body, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        fatal(options.failure_message.empty() ? "unable to create thread" : options.failure_message);
    if (options.stack_bytes != 0 && pthread_attr_setstacksize(&attr, options.stack_bytes) != 0) {
        pthread_attr_destroy(&attr);
        fatal(options.failure_message.empty() ? "unable to create thread" : options.failure_message);
    }
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new Start{options.name, std::move(body)};
    pthread_t thread{};
    const int rc = pthread_create(&thread, &attr, &trampoline, start);
    // Destroying the attributes does not affect a thread already created with them.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Creation failed and no thread ran, so the record is still owned here and is freed.
        delete start;
        fatal(options.failure_message.empty() ? "unable to create thread" : options.failure_message);
    }
    return thread;
}

}  // namespace

void spawn_detached(const ThreadOptions& options, std::function<void()> body) {
    create(options, std::move(body), true);
}

void run_on_thread_and_wait(const ThreadOptions& options, std::function<void()> body) {
    const pthread_t thread = create(options, std::move(body), false);
    pthread_join(thread, nullptr);
}

}  // namespace tarnwick
