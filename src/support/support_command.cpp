#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/guarded_actions.hpp"
#include "bridge/task_pool.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/shell_state.hpp"
#include "platform/desktop.hpp"
#include "presence/notifications.hpp"
#include "support/diagnostics.hpp"
#include "support/support_action.hpp"
#include "support/support_window.hpp"
#include "updates/updates.hpp"

namespace tarnwick::support {

namespace {

// The support actions' operations for this process, made in the step support_command posts:
// the window calls they make belong to the main thread. The notification status is read
// elsewhere (see below).
class AppSupportOps final : public SupportOps {
public:
    explicit AppSupportOps(App& app) : app_(app) { app_.require_main_thread(); }

    Result<std::string> enable_notifications() override { return notifications::enable(app_); }
    Result<std::string> disable_notifications() override { return notifications::disable(app_); }
    std::string notification_status() override { return notifications::status(app_); }
    GuardedMutex<lifecycle::ActivityState>& activity() override { return app_.state<ShellState>().activity; }
    [[nodiscard]] bool main_hooks_installed() const override {
        return app_.state<ShellState>().main_hooks_installed.load();
    }
    bool main_window_exists() override { return app_.window(platform::kMainWindowLabel) != nullptr; }
    Result<void> load_main_home() override {
        const auto main = app_.window(platform::kMainWindowLabel);
        platform::WebView* view = main ? main->webview() : nullptr;
        if (view == nullptr) return fail("The main window has no webview.");
        return view->load_url(config::home_url());
    }
    Result<void> open_in_browser(const std::string& url) override { return app_.desktop().open_in_browser(url); }
    std::string diagnostics() override { return diagnostics::text(app_); }
    Result<void> copy_diagnostics() override { return diagnostics::copy_diagnostics(app_); }
    void request(lifecycle::Action action) override { guarded::request(app_, action); }
    void check_updates() override { updates::check(app_); }
    void download_update() override { updates::download(app_); }
    void confirm_install() override { guarded::confirm_install(app_); }

private:
    App& app_;
};

// The status asks the desktop's notification service before it answers, and that answer comes
// through the main loop, where waiting for it would never end. So once the call has passed the
// sender checks the status is read on the task pool. True when the call was taken.
bool status_on_task_pool(App& app, const invoke::Call& call, const json::Value& arguments, std::string_view label,
                         const std::optional<std::string>& url) {
    const auto action = read_action(arguments);
    if (!action || *action != SupportAction::incoming_notification_status || !check_sender(label, url)) return false;
    // Only the answer goes along: the window stays with the main thread.
    tasks::shared().spawn([&app, resolve = call.resolve] {
        resolve(invoke::Response::success(json::Value(notifications::status(app))));
    });
    return true;
}

}  // namespace

void support_command(invoke::Call call) {
    if (call.app == nullptr || !call.window) {
        call.resolve(invoke::Response::failure(std::string(kUrlUnavailable)));
        return;
    }
    App& app = *call.app;
    auto shared = std::make_shared<invoke::Call>(std::move(call));
    const bool posted = app.post([shared](App& a) {
        // The window may have gone while the call waited: its label and URL are read now.
        const std::string label = shared->window->label();
        std::optional<std::string> url;
        if (shared->window->alive()) {
            if (platform::WebView* view = shared->window->webview(); view != nullptr) url = view->url();
        }
        const json::Value& arguments = shared->request.body;
        if (status_on_task_pool(a, *shared, arguments, label, url)) return;
        AppSupportOps ops(a);
        auto answer = support_action(ops, label, url, arguments, config::app_origin().text());
        shared->resolve(answer ? invoke::Response::success(json::Value(*answer))
                               : invoke::Response::failure(answer.error()));
    });
    if (!posted) shared->resolve(invoke::Response::failure(std::string(kUrlUnavailable)));
}

}  // namespace tarnwick::support
