/*
 * Carries out the tray's work on the shared TrayState: reading the keep-running flag under its
 * guarded mutex, gathering menu states, installing the icon and rebuilding its menu on the main
 * thread, flipping the login and keep-running settings, and sending the main window to the
 * background. Each toggle ends in refresh, so the menu is rebuilt from the states actually in
 * effect rather than from what was asked for. The status icon and configuration folder come from
 * IconLinks, filled at start-up.
 */
#include "menus/tray_actions.hpp"

#include "core/log.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "menus/keep_running_file.hpp"
#include "menus/model/tray_preferences.hpp"
#include "windows/window_state.hpp"

namespace tarnwick::tray {

namespace {

std::string configured_product_name(const App& app) {
    const config::Context* context = app.context();
    // Without a context the name is empty, which display_name turns into "Tarnwick".
    return context != nullptr ? context->configuration.product_name : std::string();
}

bool host_present(const IconLinks& links) { return links.icon != nullptr && links.icon->host_present(); }

}  // namespace

bool keep_running(App& app) {
    auto flag = app.state<TrayState>().keep_running.lock();
    // A poisoned lock reads as on, so a close is then treated as keep-running.
    return flag.poisoned() ? true : *flag;
}

MenuStates current_states(App& app, IconLinks& links) {
    MenuStates states;
    states.product_name = configured_product_name(app);
    // One state after the other, never two locks at once.
    states.keep_running = keep_running(app);
    const auto at_login = app.desktop().launch_at_login();
    if (at_login) states.open_at_login = *at_login;
    states.notifications_intended = links.notifications_intended ? links.notifications_intended() : false;
    return states;
}

Result<void> install_icon(App& app, IconLinks& links, std::function<void(const std::string& id)> activated) {
    app.require_main_thread();
    if (links.icon == nullptr) return fail("The status-bar icon is unavailable.");
    const auto items = menu(current_states(app, links));
    return links.icon->install(std::string(kIconId), display_name(configured_product_name(app)), items,
                               std::move(activated));
}

void refresh(App& app, IconLinks& links) {
    // Both the result of posting and the result of set_menu are discarded, so a failure leaves the
    // old menu in place.
    static_cast<void>(app.run_on_main_thread([&links](App& main) {
        if (links.icon == nullptr) return;
        static_cast<void>(links.icon->set_menu(menu(current_states(main, links))));
    }));
}

void toggle_open_at_login(App& app, IconLinks& links) {
    const bool enabled = app.desktop().launch_at_login().value_or(false);
    if (!app.desktop().set_launch_at_login(!enabled)) notify(app, links.texts.open_at_login_failed);
    refresh(app, links);
}

void toggle_keep_running(App& app, IconLinks& links) {
    bool now = true;
    {
        auto flag = app.state<TrayState>().keep_running.lock();
        if (flag.poisoned()) {
            // The guard is released before refresh, which rebuilds the menu and reads keep_running
            // again through a fresh lock.
            flag.unlock();
            refresh(app, links);
            return;
        }
        now = !*flag;
        *flag = now;
    }
    // The switch holds for this run either way; a value that will not be there after a restart
    // is said now, not discovered then.
    if (auto stored = store_keep_running(links.config_dir, now); !stored) {
        log::line("keep-running preference not stored: " + stored.error());
        notify(app, std::string(kKeepRunningNotSaved));
    }
    background_scheduling(app, links, now);
    refresh(app, links);
}

void background_scheduling(App& app, IconLinks& links, bool keep_running_value) {
    // Without a main window nothing is recorded, and a poisoned scheduling lock skips the record
    // without a notice.
    if (!app.window(platform::kMainWindowLabel)) return;
    auto recorded = links.scheduling.lock();
    if (recorded.ok()) *recorded = keep_running_value;
}

void hide_to_background(App& app, IconLinks& links, const std::shared_ptr<platform::WindowFrame>& main) {
    const auto window = app.window(platform::kMainWindowLabel);
    const BackgroundSteps steps = background_steps(window != nullptr, host_present(links));
    // Only a window on screen has a frame worth keeping: hiding it twice, or minimising a window
    // that never showed, keeps the geometry the user last saw.
    if (steps.save_geometry && main && window_state::on_screen(*window)) window_state::save(*main, links.config_dir);
    // hide_window is set only when the window exists, so the dereference is covered by the steps.
    if (steps.hide_window) static_cast<void>(window->hide());
    if (steps.minimize_window && main) static_cast<void>(main->minimize());
}

}  // namespace tarnwick::tray
