// The bridge between the call-notification lease and the desktop's notification service. Every
// step re-validates the notice through the lease, so a stale notification is neither shown nor
// acted upon.
#include <chrono>
#include <future>
#include <memory>

#include "core/log.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "model/navigation.hpp"
#include "presence/notifications.hpp"

namespace tarnwick::notifications::platform {

namespace {

namespace desktop = tarnwick::platform;

// The previous run's notifications cannot be found again after a restart, so a call
// notification must not outlive the call by much even if nothing withdraws it.
constexpr std::chrono::seconds kCallExpiry{60};
// How long the status waits for the service to say whether it shows notifications.
constexpr std::chrono::seconds kPermissionWait{5};

desktop::NotificationRequest request_for(const std::string& identifier) {
    desktop::NotificationRequest request;
    request.identifier = identifier;
    request.title = std::string(kTitle);
    request.body = std::string(kBody);
    request.category = std::string(kCategory);
    request.action_identifier = std::string(kOpenAction);
    request.action_title = std::string(kOpenActionTitle);
    request.expiry = kCallExpiry;
    return request;
}

// The main window exists, is focused and visible; a failed query counts as no.
bool main_in_foreground(App& app) {
    const auto main = app.window(desktop::kMainWindowLabel);
    if (!main) return false;
    const auto focused = main->is_focused();
    const auto visible = main->is_visible();
    return focused && *focused && visible && *visible;
}

bool main_shows_primary_route(App& app) {
    const auto main = app.window(desktop::kMainWindowLabel);
    const desktop::WebView* view = main ? main->webview() : nullptr;
    if (view == nullptr) return false;
    const auto parsed = url::parse(view->url());
    return parsed && config::primary_document(*parsed);
}

// The decision a presentation callback takes elsewhere. The desktop here shows what it is given
// without asking back, so it is taken just before posting.
bool will_present(App& app, const std::string& identifier) {
    const bool admitted = delivery_admitted(app, identifier, false);
    const bool foreground = main_in_foreground(app);
    auto lease = app.state<NotificationState>().lease->lock();
    if (lease.poisoned()) return admitted && !foreground;
    return lease->presentation(admitted, foreground);
}

}  // namespace

void setup(App& app) {
    app.require_main_thread();
    auto& state = app.state<NotificationState>();
    if (state.center) {
        state.center->set_response_handler(
            [&app](const std::string& action, const std::string& identifier) { respond(app, action, identifier); });
        // The service may start after the shell, restart or stop at any time: the permission
        // follows it for the whole run, not only as read here.
        state.center->set_availability_handler([&app](bool authorized) { permission_changed(app, authorized); });
        state.center->remove_all();
    }
    if (!state.defaults || !state.defaults->get_bool(std::string(kPreferenceKey))) return;
    {
        auto lease = state.lease->lock();
        if (lease.ok()) lease->opt_in = true;
    }
    if (!state.center) return;
    state.center->authorization_status([&app](bool authorized) {
        auto lease = app.state<NotificationState>().lease->lock();
        // An enable or disable before this answer wins over it.
        if (lease.ok()) lease->startup_permission(authorized);
    });
}

void preference(App& app, bool on) {
    auto& state = app.state<NotificationState>();
    if (!state.defaults) return;
    if (auto stored = state.defaults->set_bool(std::string(kPreferenceKey), on); !stored) {
        log::line("call notification preference not stored: " + stored.error());
        tarnwick::notify(app, std::string(kPreferenceNotSaved));
    }
}

void authorize(App& app, std::uint64_t epoch) {
    app.require_main_thread();
    auto& state = app.state<NotificationState>();
    auto answered = [&app, epoch](bool granted, std::optional<std::string> error) {
        auto& s = app.state<NotificationState>();
        AuthorizationOutcome outcome;
        {
            auto lease = s.lease->lock();
            if (lease.poisoned()) return;
            outcome = lease->answer(epoch, granted, error.has_value());
        }
        if (!outcome.live) return;
        remove(app, outcome.withdraw);
        const bool on = granted && !error;
        preference(app, on);
        if (!on) explain_refusal(app);
        if (s.menu_refresh) s.menu_refresh(app);
    };
    if (!state.center) {
        // No service at all answers like a refusal, later, as a service would.
        dialogs::defer(app, [answered](App&) { answered(false, std::nullopt); });
        return;
    }
    state.center->request_authorization(answered);
}

void refresh_permission(App& app) {
    auto& state = app.state<NotificationState>();
    // The answer arrives through the main loop, so waiting for it there would never end.
    if (!state.center || app.on_main_thread()) return;
    auto channel = std::make_shared<std::promise<bool>>();
    auto value = channel->get_future();
    state.center->authorization_status([channel](bool authorized) {
        try {
            channel->set_value(authorized);
        } catch (const std::future_error&) {
            // A second answer: the first one counts.
        }
    });
    channel.reset();  // an answer that never comes then ends the wait as a broken promise
    if (value.wait_for(kPermissionWait) != std::future_status::ready) return;
    bool authorized = false;
    try {
        authorized = value.get();
    } catch (const std::future_error&) {
        return;
    }
    permission_changed(app, authorized);
}

void permission_changed(App& app, bool authorized) {
    std::optional<std::string> withdrawn;
    {
        auto lease = app.state<NotificationState>().lease->lock();
        if (lease.poisoned()) return;
        withdrawn = lease->permission(authorized);
    }
    remove(app, withdrawn);
}

void explain_refusal(App& app) {
    auto& state = app.state<NotificationState>();
    const auto center = state.center;
    if (center && center->settings_available()) {
        dialogs::message(
            app, std::string(kRefusalTitle), state.texts.notifications_refusal_text,
            desktop::Buttons::ok_cancel_custom(state.texts.notifications_settings_button, std::string(kNotNow)),
            [center](bool open) {
                if (open) (void)center->open_settings();
            });
    } else {
        dialogs::message(app, std::string(kRefusalTitle), state.texts.notifications_refusal_text,
                         desktop::Buttons::ok(), [](bool) {});
    }
}

void submit(App& app, const std::string& identifier) {
    app.require_main_thread();
    auto& state = app.state<NotificationState>();
    if (!state.center || !will_present(app, identifier)) return;
    state.center->add(request_for(identifier), [&app, identifier](std::optional<std::string> error) {
        {
            auto lease = app.state<NotificationState>().lease->lock();
            if (lease.ok()) lease->completed(identifier, error.has_value());
        }
        if (!delivery_admitted(app, identifier, false)) remove(app, identifier);
    });
}

void remove(App& app, const std::optional<std::string>& identifier) {
    auto& state = app.state<NotificationState>();
    if (state.center && identifier) state.center->remove(*identifier);
}

void respond(App& app, const std::string& action, const std::string& identifier) {
    if (action != kOpenAction && action != desktop::NotificationCenter::kDefaultAction) return;
    dialogs::defer(app, [identifier](App& a) { open_check(a, identifier); });
}

void open_check(App& app, const std::string& identifier) {
    app.require_main_thread();
    const bool allowed = permits(app, identifier) && main_shows_primary_route(app);
    auto& state = app.state<NotificationState>();
    {
        auto lease = state.lease->lock();
        if (lease.ok()) lease->opened(allowed);
    }
    if (allowed && state.show_main) state.show_main(app);
}

}  // namespace tarnwick::notifications::platform
