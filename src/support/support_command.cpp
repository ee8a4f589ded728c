#include <optional>
#include <string>
#include <utility>

#include "bridge/guarded_actions.hpp"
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

// The support actions' operations for this process. Main thread: each call is made from the
// step support_command posts.
class AppSupportOps final : public SupportOps {
public:
    explicit AppSupportOps(App& app) : app_(app) {}

    Result<std::string> enable_notifications() override { return notifications::enable(app_); }
    Result<std::string> disable_notifications() override { return notifications::disable(app_); }
    std::string notification_status() override { return notifications::status(app_); }
    GuardedMutex<lifecycle::ActivityState>& activity() override { return app_.state<ShellState>().activity; }
    [[nodiscard]] bool main_hooks_installed() const override {
        return app_.state<ShellState>().main_hooks_installed.load();
    }
    Result<void> load_main_home() override {
        const auto main = app_.window("main");
        platform::WebView* view = main ? main->webview() : nullptr;
        if (view == nullptr) return fail(std::string(kMainWindowUnavailable));
        return view->load_url(config::home_url());
    }
    Result<void> open_in_browser(const std::string& url) override { return app_.desktop().open_in_browser(url); }
    std::string diagnostics() override { return diagnostics::text(app_); }
    Result<void> copy_diagnostics() override { return diagnostics::copy_diagnostics(app_); }
    void request(lifecycle::Action action) override { tarnwick::request(app_, action); }
    void check_updates() override { updates::check(app_); }
    void download_update() override { updates::download(app_); }
    void confirm_install() override { tarnwick::confirm_install(app_); }

private:
    App& app_;
};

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
        AppSupportOps ops(a);
        const json::Value* arguments = std::get_if<json::Value>(&shared->request.body);
        const json::Value none = json::Value::object();
        auto answer =
            support_action(ops, label, url, arguments != nullptr ? *arguments : none, config::app_origin().text());
        shared->resolve(answer ? invoke::Response::success(json::Value(*answer))
                               : invoke::Response::failure(answer.error()));
    });
    if (!posted) shared->resolve(invoke::Response::failure(std::string(kUrlUnavailable)));
}

}  // namespace tarnwick::support
