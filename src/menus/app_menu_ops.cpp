/*
 * Adapts the App to the menu's MenuOps interface and acts on the focused webview window for zoom
 * and print. Most AppMenuOps methods forward straight to the module that owns the action (tray,
 * updates, notifications, support, guarded actions). Zoom and print first build the candidate
 * windows: the main and support windows, then the auxiliary windows in the shell's activity
 * record. focused_target keeps only those with a webview and leaves the choice among them to
 * native_ui::target_window. Print then picks among doing nothing, a notice, the document's own
 * print session or the webview's print.
 */
#include "menus/app_menu_ops.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "bridge/task_pool.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "foundation/show.hpp"
#include "menus/tray.hpp"
#include "model/shell_state.hpp"
#include "platform/desktop.hpp"
#include "presence/notifications.hpp"
#include "support/diagnostics.hpp"
#include "support/support_page.hpp"
#include "support/support_window.hpp"
#include "updates/updates.hpp"
#include "windows/model/print_state.hpp"
#include "windows/model/window_actions.hpp"
#include "windows/native_ui.hpp"
#include "windows/printing.hpp"

namespace tarnwick::menu {

namespace {

// The webview windows zoom and print may act on, in the order target_window prefers them: the
// main and support windows, then the open document windows.
constexpr std::string_view kWebviewWindows[] = {platform::kMainWindowLabel, platform::kSupportWindowLabel};

// Fixed windows come first, then auxiliary labels in the record's order. The activity lock is held
// until the function returns.
std::vector<std::string> candidate_labels(App& app) {
    std::vector<std::string> labels(std::begin(kWebviewWindows), std::end(kWebviewWindows));
    // The document windows are known by the labels the lifecycle record counts; an unusable
    // record leaves only the two fixed windows to act on.
    auto activity = app.state<ShellState>().activity.lock();
    if (!activity.poisoned()) {
        labels.insert(labels.end(), activity->auxiliary_windows.begin(), activity->auxiliary_windows.end());
    }
    return labels;
}

// A label whose window is gone or has no webview is skipped. A failed focus query counts as
// unfocused rather than dropping the window.
std::optional<std::string> focused_target(App& app) {
    std::vector<native_ui::WindowFocus> windows;
    for (const std::string& label : candidate_labels(app)) {
        const auto window = app.window(label);
        if (!window || window->webview() == nullptr) continue;
        const auto focused = window->is_focused();
        windows.push_back({label, focused && *focused});
    }
    return native_ui::target_window(windows);
}

class AppMenuOps final : public MenuOps {
public:
    // The texts are read once here and kept by value for the object's lifetime.
    explicit AppMenuOps(App& app) : app_(app), texts_(platform::texts()) {}

    void show() override { tarnwick::show(app_); }
    void request(lifecycle::Action action) override { guarded::request(app_, action); }
    void confirm_install() override { guarded::confirm_install(app_); }
    bool keep_running() override { return tray::keep_running(app_); }
    void hide_to_background() override { tray::hide_to_background(app_); }
    void toggle_keep_running() override { tray::toggle_keep_running(app_); }
    void toggle_open_at_login() override { tray::toggle_open_at_login(app_); }
    void refresh_tray() override { tray::refresh(app_); }
    void support() override { support::support(app_); }
    Result<void> copy_diagnostics() override { return diagnostics::copy_diagnostics(app_); }
    bool notifications_intended() override { return notifications::intended(app_); }
    Result<std::string> enable_notifications() override { return notifications::enable(app_); }
    Result<std::string> disable_notifications() override { return notifications::disable(app_); }
    void check_updates() override { updates::check(app_); }
    void download_update() override { updates::download(app_); }
    void print() override { print_focused(app_, tasks::shared()); }
    void zoom(native_ui::ZoomDirection direction) override { zoom_focused(app_, direction); }
    // Passes this object itself, so account settings reaches the app through the same operations
    // as every other menu action.
    void account_settings() override { menu::account_settings(*this); }
    Result<void> open_in_browser(const std::string& url) override { return app_.desktop().open_in_browser(url); }
    void notify(std::string text) override { tarnwick::notify(app_, std::move(text)); }
    // The menu's work takes no App, so the wrapper drops the argument the loop passes. Whether the
    // post succeeded is ignored.
    void defer(std::function<void()> work) override {
        (void)app_.post([work = std::move(work)](App& /*app*/) { work(); });
    }
    std::shared_ptr<platform::Window> main_window() override { return app_.window(platform::kMainWindowLabel); }
    [[nodiscard]] const platform::Texts& texts() const override { return texts_; }

private:
    App& app_;
    platform::Texts texts_;
};

}  // namespace

// The returned object holds a reference to the App, so the App must outlive it.
std::unique_ptr<MenuOps> app_menu_ops(App& app) { return std::make_unique<AppMenuOps>(app); }

void zoom_focused(App& app, native_ui::ZoomDirection direction) {
    app.require_main_thread();
    const auto label = focused_target(app);
    // No focused target means the zoom key does nothing; it gives no notice.
    if (!label) return;
    const auto window = app.window(*label);
    platform::WebView* view = window ? window->webview() : nullptr;
    if (view == nullptr) return;
    (void)native_ui::zoom(app.state<native_ui::NativeUi>().zoom_levels, *label, direction,
                          [view](double factor) { return static_cast<bool>(view->set_zoom(factor)); });
}

void print_focused(App& app, tasks::TaskPool& pool) {
    const auto label = focused_target(app);
    const bool session_open = printing::active(app.state<printing::PrintState>());
    // The plan depends on both the target and whether a print session is already open. An open
    // session yields kFinishPrintFirst, not a second session.
    switch (native_ui::print_plan(label, session_open)) {
        case native_ui::PrintPlan::nothing:
            return;
        case native_ui::PrintPlan::finish_first:
            notify(app, std::string(native_ui::kFinishPrintFirst));
            return;
        case native_ui::PrintPlan::own_document:
            // The document's own print session, as the page's print would start it; it waits for
            // the dialog, so it runs off the main thread. Printed or cancelled says nothing.
            pool.spawn([&app, target = *label] {
                auto printed = printing::own_document(app, app.desktop().document_printer(), target);
                if (!printed) notify(app, printed.error());
            });
            return;
        case native_ui::PrintPlan::framework: {
            const auto window = app.window(*label);
            platform::WebView* view = window ? window->webview() : nullptr;
            // A vanished webview and a refused print both end in the same kPrintRefused notice.
            if (view == nullptr || !view->print()) notify(app, std::string(native_ui::kPrintRefused));
            return;
        }
    }
}

}  // namespace tarnwick::menu
