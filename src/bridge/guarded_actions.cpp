#include "bridge/guarded_actions.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/shell_state.hpp"
#include "core/json.hpp"
#include "core/url.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/dialogs.hpp"
#include "updates/updates.hpp"
#include "windows/window_state.hpp"

namespace tarnwick {

namespace {

using lifecycle::Action;
using lifecycle::ActivityState;
using lifecycle::QuitToken;

// The challenge an applied action answered; withdrawn on the page when the action fails.
struct Challenge {
    std::string document_session_id;
    std::string id;
};

GuardedMutex<ActivityState>& lifecycle_lock(App& app) { return app.state<ShellState>().activity; }

std::string event_script(std::string_view event, const json::Value& detail) {
    std::string script = "(() => { if (window.top !== window || window.location.origin !== ";
    script += json::quote(config::app_origin().text());
    script += ") return; window.dispatchEvent(new CustomEvent('";
    script += event;
    script += "', { detail: ";
    script += json::compact(detail);
    script += " })); })();";
    return script;
}

// The main window's webview with the window kept alive around the work; false when there is
// none. Main thread.
bool with_main_webview(App& app, const std::function<bool(platform::WebView&)>& work) {
    const auto main = app.window("main");
    platform::WebView* view = main ? main->webview() : nullptr;
    return view != nullptr && work(*view);
}

// Webview, window and exit work belongs to the main thread: done at once there, posted from
// anywhere else (and dropped once the loop has ended, when there is nothing left to do).
void on_main_thread(App& app, std::function<void(App&)> work) {
    if (app.on_main_thread()) {
        work(app);
    } else {
        (void)app.post(std::move(work));
    }
}

// Connected, no document window, and the last report, if any, lists no busy reason.
bool clean_for_reload(const ActivityState& state) {
    return state.connected && !state.document_window_open() &&
           (!state.last_activity || state.last_activity->busy_reasons.empty());
}

// The same, and the last report, if any, also said ready.
bool clean_for_quit(const ActivityState& state) {
    return clean_for_reload(state) && (!state.last_activity || state.last_activity->ready);
}

void block_message(App& app) {
    std::string text;
    {
        auto activity = lifecycle_lock(app).lock();
        text = activity.poisoned() ? std::string(kLifecycleCheckUnavailable)
                                   : std::string(activity->lifecycle_block_message());
    }
    notify(app, std::move(text));
}

// A committed action that could not be carried out is no longer committed.
void uncommit(App& app) {
    auto activity = lifecycle_lock(app).lock();
    if (activity.poisoned()) return;
    activity->committed = false;
    activity->reload_in_flight.reset();
}

// Hands a committed reload to the main webview. Main thread. Without a main window, or when the
// reload cannot be handed over, the commit is undone, the challenge it answered is withdrawn and
// the user is told: a commit left standing would refuse every later guarded action and every
// navigation until a new page starts.
void reload_committed(App& app, const std::optional<Challenge>& challenge) {
    const bool handed_over = with_main_webview(app, [&app](platform::WebView& view) {
        // The reload passes the navigation check only as this record, which names the document
        // being reloaded and its URL as the check will read it.
        const std::string current = view.url();
        const auto parsed = url::parse(current);
        {
            auto activity = lifecycle_lock(app).lock();
            if (!activity.poisoned() && activity->committed) {
                activity->reload_in_flight =
                    lifecycle::ReloadInFlight{parsed ? parsed->href() : current, activity->document_session_id};
            }
        }
        return view.reload().has_value();
    });
    if (handed_over) return;
    uncommit(app);
    if (challenge) release(app, challenge->document_session_id, challenge->id);
    notify(app, kCouldNotReload);
}

// Ends the application with code 0 after saving the main window's geometry. Posted, never run
// inside the caller: the caller may itself be judging an exit request, and the exit rule must
// see this one as a request of its own.
void end_application(App& app) {
    (void)app.post([](App& a) {
        if (a.window("main")) window_state::save(a);
        a.desktop().request_exit(0);
    });
}

// Installs after a commit. Main thread: a successful install restarts the application at once,
// from here, so a later quit has nothing left to relaunch.
void install_committed(App& app, const std::optional<Challenge>& challenge) {
    if (app.window("main")) window_state::save(app);
    auto installed = updates::install_verified(app);
    if (installed) return;
    uncommit(app);
    if (challenge) release(app, challenge->document_session_id, challenge->id);
    notify(app, installed.error());
}

void apply_step(App& app, const lifecycle::Approval& approval, Action action) {
    bool committed = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) committed = activity->commit(approval, app.now());
    }
    const Challenge challenge{approval.document_session_id, approval.challenge_id};
    if (!committed) {
        release(app, challenge.document_session_id, challenge.id);
        notify(app, kWorkChangedBeforeApply);
        return;
    }
    switch (action) {
        case Action::reload:
            reload_committed(app, challenge);
            return;
        case Action::quit: {
            {
                auto activity = lifecycle_lock(app).lock();
                if (!activity.poisoned()) activity->exit_allowed = true;
            }
            end_application(app);
            return;
        }
        case Action::install:
            install_committed(app, challenge);
            return;
    }
}

// The challenge's time is up, or it could not be put to the page: a challenge still open is
// withdrawn and the fallback decides. One that was answered, withdrawn or dropped meanwhile is
// left alone.
void challenge_expired(App& app, const std::string& challenge_id, Action action, const std::string& document) {
    bool taken = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (activity.poisoned()) return;
        if (activity->pending && activity->pending->id == challenge_id) {
            activity->pending.reset();
            taken = true;
        }
    }
    if (!taken) return;
    release(app, document, challenge_id);
    blocked(app, action);
}

// Main thread. The watchdog is a main-loop timer, so its decision, and the reload, exit or
// install that may follow, run on the main thread like every other path.
void send_challenge(App& app, const lifecycle::Pending& pending, const std::string& document) {
    const std::string script = challenge_script(pending.action, pending.id, document);
    const bool sent =
        with_main_webview(app, [&script](platform::WebView& view) { return view.evaluate_script(script).has_value(); });
    std::function<void()> expire = [&app, id = pending.id, action = pending.action, document]() {
        challenge_expired(app, id, action, document);
    };
    if (sent && app.desktop().post_delayed(lifecycle::kChallengeTimeout, expire)) return;
    // The page cannot answer a challenge it never received, and without a timer nothing would
    // ever close it: decide now.
    expire();
}

void blocked_reload(App& app) {
    std::optional<QuitToken> token;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned() && clean_for_reload(*activity)) token = activity->quit_warning();
    }
    if (!token) {
        block_message(app);
        return;
    }
    bool confirmed = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) confirmed = activity->confirm_reload(*token);
    }
    if (confirmed) {
        on_main_thread(app, [](App& a) { reload_committed(a, std::nullopt); });
        return;
    }
    dialogs::message(app, kReloadTitle, kReloadText, platform::Buttons::ok_cancel_custom(kReloadAccept, kKeepWorking),
                     [&app, token = *token](bool accepted) {
                         if (!accepted) return;
                         (void)app.post([token](App& a) {
                             bool again = false;
                             {
                                 auto activity = lifecycle_lock(a).lock();
                                 if (!activity.poisoned()) again = activity->confirm_reload(token);
                             }
                             if (again) {
                                 reload_committed(a, std::nullopt);
                             } else {
                                 notify(a, kReloadWorkChanged);
                             }
                         });
                     });
}

void blocked_quit(App& app) {
    std::optional<QuitToken> token;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) token = activity->quit_warning();
    }
    if (!token) {
        block_message(app);
        return;
    }
    bool clean = false;
    {
        auto activity = lifecycle_lock(app).lock();
        clean = !activity.poisoned() && clean_for_quit(*activity);
    }
    if (clean) {
        bool confirmed = false;
        {
            auto activity = lifecycle_lock(app).lock();
            if (!activity.poisoned()) confirmed = activity->confirm_quit(*token);
        }
        if (confirmed) {
            end_application(app);
            return;
        }
    }
    dialogs::message(app, kQuitTitle, kQuitText, platform::Buttons::ok_cancel_custom(kQuitAccept, kKeepWorking),
                     [&app, token = *token](bool accepted) {
                         if (!accepted) return;
                         (void)app.post([token](App& a) {
                             bool again = false;
                             {
                                 auto activity = lifecycle_lock(a).lock();
                                 if (!activity.poisoned()) again = activity->confirm_quit(token);
                             }
                             if (again) {
                                 end_application(a);
                             } else {
                                 notify(a, kQuitWorkChanged);
                             }
                         });
                     });
}

void blocked_install(App& app) {
    bool confirmed = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned() && clean_for_quit(*activity)) {
            if (const auto token = activity->quit_warning()) confirmed = activity->confirm_reload(*token);
        }
    }
    if (!confirmed) {
        block_message(app);
        return;
    }
    on_main_thread(app, [](App& a) { install_committed(a, std::nullopt); });
}

// The install step of the confirmation; main thread.
void install_confirmed(App& app, const std::optional<std::string>& startup_snapshot) {
    if (!startup_snapshot) {
        request(app, Action::install);
        return;
    }
    bool committed = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) committed = activity->commit_startup_install(*startup_snapshot);
    }
    if (!committed) {
        // A page started to load while the box was open: it is asked like any other.
        request(app, Action::install);
        return;
    }
    // Nothing has loaded, so there is no geometry worth saving and no page to ask.
    auto installed = updates::install_verified(app);
    if (installed) return;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) activity->cancel_commit();
    }
    notify(app, installed.error());
}

}  // namespace

std::string challenge_script(Action action, std::string_view challenge_id, std::string_view document_session_id) {
    json::Value detail = json::Value::object();
    detail["action"] = std::string(lifecycle::name(action));
    detail["challengeId"] = std::string(challenge_id);
    detail["documentSessionId"] = std::string(document_session_id);
    return event_script(kChallengeEvent, detail);
}

std::string release_script(std::string_view challenge_id, std::string_view document_session_id) {
    json::Value detail = json::Value::object();
    detail["challengeId"] = std::string(challenge_id);
    detail["documentSessionId"] = std::string(document_session_id);
    return event_script(kReleaseEvent, detail);
}

void request(App& app, Action action) {
    std::string document;
    std::optional<lifecycle::Pending> pending;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned()) {
            document = activity->document_session_id;
            if (auto opened = activity->request(action, app.now())) pending = std::move(*opened);
        }
    }
    if (!pending) {
        // The refusal's own text is not shown: the fallback explains in the user's terms.
        blocked(app, action);
        return;
    }
    on_main_thread(app, [pending = std::move(*pending), document = std::move(document)](App& a) {
        send_challenge(a, pending, document);
    });
}

void release(App& app, const std::string& document_session_id, const std::string& challenge_id) {
    dialogs::defer(app, [script = release_script(challenge_id, document_session_id)](App& a) {
        (void)with_main_webview(a, [&script](platform::WebView& view) {
            (void)view.evaluate_script(script);
            return true;
        });
    });
}

void apply(App& app, Action action) {
    std::optional<lifecycle::Approval> approval;
    {
        auto activity = lifecycle_lock(app).lock();
        if (activity.poisoned() || !activity->approval) return;
        approval = activity->approval;
    }
    dialogs::defer(app, [approval = std::move(*approval), action](App& a) { apply_step(a, approval, action); });
}

void blocked(App& app, Action action) {
    switch (action) {
        case Action::reload:
            blocked_reload(app);
            return;
        case Action::quit:
            blocked_quit(app);
            return;
        case Action::install:
            blocked_install(app);
            return;
    }
}

void confirm_install(App& app) {
    std::optional<std::string> startup_snapshot;
    {
        auto activity = lifecycle_lock(app).lock();
        if (!activity.poisoned() && !activity->navigated && !activity->ever_ready && !activity->connected &&
            !activity->document_window_open() && !activity->native_operation_running() && !activity->committed) {
            startup_snapshot = activity->document_session_id;
        }
    }
    dialogs::message(app, kInstallTitle, kInstallText, platform::Buttons::ok_cancel(),
                     [&app, startup_snapshot](bool accepted) {
                         if (!accepted) return;
                         dialogs::defer(app, [startup_snapshot](App& a) { install_confirmed(a, startup_snapshot); });
                     });
}

}  // namespace tarnwick
