// The application handle: what every part of the shell reaches the desktop and the shared
// state through. One exists per process; it is passed by reference and lives until exit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/registry.hpp"
#include "core/thread_check.hpp"
#include "platform/desktop.hpp"

namespace tarnwick {

namespace config {
struct Context;
}

class App {
public:
    App(platform::Desktop& desktop, const Clock& clock, std::vector<std::string> args = {})
        : desktop_(desktop), clock_(clock), args_(std::move(args)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] platform::Desktop& desktop() const { return desktop_; }
    [[nodiscard]] const Clock& clock() const { return clock_; }
    [[nodiscard]] Instant now() const { return clock_.now(); }
    [[nodiscard]] const std::vector<std::string>& args() const { return args_; }
    [[nodiscard]] Registry& registry() { return registry_; }

    template <class T, class... Args>
    T& manage(Args&&... args) {
        return registry_.manage<T>(std::forward<Args>(args)...);
    }
    template <class T>
    T& state() const {
        return registry_.state<T>();
    }

    [[nodiscard]] std::shared_ptr<platform::Window> window(std::string_view label) const {
        return desktop_.window(label);
    }

    // Queues work for the main thread; never runs it inside the caller. False once the loop
    // has ended (the work is dropped).
    bool post(std::function<void(App&)> work) {
        return desktop_.post([this, work = std::move(work)]() mutable { work(*this); });
    }

    [[nodiscard]] bool on_main_thread() const { return desktop_.is_main_thread(); }
    // Ends the process, naming the calling function, unless called on the main thread. In
    // every build.
    void require_main_thread(SourceLocation caller = SourceLocation::current()) const {
        check_main_thread(desktop_.is_main_thread(), caller);
    }
    // Runs the work at once on the main thread, else posts it there; false when it was dropped
    // because the loop has ended.
    bool run_on_main_thread(std::function<void(App&)> work) {
        return tarnwick::run_on_main_thread(
            desktop_.is_main_thread(), [this](std::function<void()> task) { return desktop_.post(std::move(task)); },
            [this, work = std::move(work)] { work(*this); });
    }

    // The compiled application context, built once at start-up.
    void set_context(std::shared_ptr<const config::Context> context) { context_ = std::move(context); }
    [[nodiscard]] const config::Context* context() const { return context_.get(); }

private:
    platform::Desktop& desktop_;
    const Clock& clock_;
    std::vector<std::string> args_;
    std::shared_ptr<const config::Context> context_;
    Registry registry_;
};

}  // namespace tarnwick
