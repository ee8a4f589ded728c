#include "bridge/guarded_actions.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/download_offer.hpp"
#include "bridge/hooks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "model/navigation.hpp"
#include "model/shell_state.hpp"

namespace tarnwick::guarded {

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
// none.
bool with_main_webview(App& app, const std::function<bool(platform::WebView&)>& work) {
    app.require_main_thread();
    const auto main = app.window(platform::kMainWindowLabel);
    platform::WebView* view = main ? main->webview() : nullptr;
    return view != nullptr && work(*view);
}

// The fallback's decision, taken in one lock section; a poisoned lock refuses with its own text.
template <class Decide>
lifecycle::Fallback decide(App& app, Decide decide_under_lock) {
    auto activity = lifecycle_lock(app).lock();
    if (activity.poisoned()) {
        return lifecycle::Fallback{lifecycle::Fallback::Kind::refuse, kLifecycleCheckUnavailable, {}};
    }
    return decide_under_lock(*activity);
}

// A committed action that could not be carried out is no longer committed.
void uncommit(App& app) {
    auto activity = lifecycle_lock(app).lock();
    if (!activity.poisoned()) activity->abandon_commit();
}

// Where the reload of a lost document goes: the last application URL the window showed, or the
// home route when it never showed one. A lost document has no live page to reload.
std::string reload_target(const platform::WebView& view) {
    const auto parsed = url::parse(view.url());
    if (parsed && navigation::classify(*parsed, config::app_origin()) == navigation::UrlClass::internal) {
        return parsed->href();
    }
    return config::home_url();
}

// Hands a committed reload to the main webview. Without a main window, or when the
// reload cannot be handed over, the commit is undone, the challenge it answered is withdrawn and
// the user is told: a commit left standing would refuse every later guarded action and every
// navigation until a new page starts.
void reload_overdue(App& app, std::uint64_t commit_number) {
    app.require_main_thread();
    bool ended = false;
    {
        auto activity = lifecycle_lock(app).lock();
        if (activity.poisoned()) return;
        ended = activity->end_overdue_commit(commit_number);
    }
    if (!ended) return;
    log::line("committed reload brought no document in time; stopped");
    // The old page is still live: the load is stopped so it stays, and Reload and Quit answer
    // again.
    (void)with_main_webview(app, [](platform::WebView& view) { return view.stop_loading().has_value(); });
    notify(app, kReloadTimedOut);
}

void reload_committed(App& app, const std::optional<Challenge>& challenge) {
    app.require_main_thread();
    std::uint64_t commit_number = 0;
    const bool handed_over = with_main_webview(app, [&app, &commit_number](platform::WebView& view) {
        // The reload passes the navigation check only as this record, which names the document
        // being reloaded.
        const std::string lost_target = reload_target(view);
        const std::string live_target = view.current_url();
        bool lost = false;
        {
            auto activity = lifecycle_lock(app).lock();
            if (!activity.poisoned()) {
                lost = activity->document_lost();
                commit_number = activity->note_reload(lost ? lost_target : live_target);
            }
        }
        return (lost ? view.load_url(lost_target) : view.reload()).has_value();
    });
    if (handed_over) {
        // A server that never answers, or trickles, must not hold the commit for good. Without
        // a timer the deadline cannot be kept: the reload is ended at once instead of never.
        std::function<void()> overdue = [&app, commit_number]() { reload_overdue(app, commit_number); };
        if (!app.desktop().post_delayed(lifecycle::kReloadDeadline, overdue)) overdue();
        return;
    }
    uncommit(app);
    if (challenge) release(app, challenge->document_session_id, challenge->id);
    notify(app, kCouldNotReload);
}

// Ends the application with code 0 after saving the main window's geometry. Posted, never run
// inside the caller: the caller may itself be judging an exit request, and the exit rule must
// see this one as a request of its own.
void end_application(App& app) {
    (void)app.post([](App& a) {
        if (a.window(platform::kMainWindowLabel)) save_geometry(a);
        a.desktop().request_exit(0);
    });
}

// Installs after a commit. A successful install restarts the application, so a later quit
// has nothing left to relaunch. The commit stands while the archive is unpacked, so
// nothing else is applied meanwhile; a failure, at once or later, withdraws it.
void install_committed(App& app, const std::optional<Challenge>& challenge) {
    app.require_main_thread();
    if (app.window(platform::kMainWindowLabel)) save_geometry(app);
    auto failed = [challenge](App& a, const std::string& error) {
        uncommit(a);
        if (challenge) release(a, challenge->document_session_id, challenge->id);
        notify(a, error);
    };
    auto started = install_update(app, failed);
    if (!started) failed(app, started.error());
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
                if (!activity.poisoned()) activity->allow_exit();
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
        taken = activity->withdraw_challenge(challenge_id);
    }
    if (!taken) return;
    release(app, document, challenge_id);
    blocked(app, action);
}

// The watchdog is a main-loop timer, so its decision, and the reload, exit or install that may
// follow, run on the main thread like every other path.
void send_challenge(App& app, const lifecycle::Pending& pending, const std::string& document) {
    app.require_main_thread();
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

// How a fallback that asks the user goes on: the box, and on "yes" the same state confirmed
// again against the token before acting; a changed state ends in a notice.
struct Ask {
    const char* title;
    const char* text;
    const char* accept;
    bool (ActivityState::*confirm)(const QuitToken&);
    void (*act)(App&);
    const char* changed;
};

// Carries out a fallback decision: the refusal is told, an action already committed or approved
// runs now (on the main thread), anything else is asked.
void carry_out(App& app, const lifecycle::Fallback& decision, void (*act_now)(App&), const Ask& ask) {
    switch (decision.kind) {
        case lifecycle::Fallback::Kind::refuse:
            notify(app, std::string(decision.refusal));
            return;
        case lifecycle::Fallback::Kind::act_now:
            act_now(app);
            return;
        case lifecycle::Fallback::Kind::ask:
            break;
    }
    dialogs::message(app, ask.title, ask.text, platform::Buttons::ok_cancel_custom(ask.accept, kKeepWorking),
                     [&app, token = decision.token, ask](bool accepted) {
                         if (!accepted) return;
                         (void)app.post([token, ask](App& a) {
                             bool again = false;
                             {
                                 auto activity = lifecycle_lock(a).lock();
                                 if (!activity.poisoned()) again = ((*activity).*ask.confirm)(token);
                             }
                             if (again) {
                                 ask.act(a);
                             } else {
                                 notify(a, ask.changed);
                             }
                         });
                     });
}

// A reload the fallback committed: it answered no challenge, so a failure has none to withdraw.
void reload_without_challenge(App& app) { reload_committed(app, std::nullopt); }

// A refusal that a running download alone stands behind offers to cancel it instead.
bool offered_instead(App& app, const lifecycle::Fallback& decision, Action action) {
    return decision.kind == lifecycle::Fallback::Kind::refuse && offer_download_cancel(app, action);
}

void blocked_reload(App& app) {
    const auto decision = decide(app, [](ActivityState& state) { return state.decide_blocked_reload(); });
    if (offered_instead(app, decision, Action::reload)) return;
    carry_out(
        app, decision, [](App& a) { (void)a.run_on_main_thread(&reload_without_challenge); },
        Ask{kReloadTitle, kReloadText, kReloadAccept, &ActivityState::confirm_reload, &reload_without_challenge,
            kReloadWorkChanged});
}

void blocked_quit(App& app) {
    const auto decision = decide(app, [](ActivityState& state) { return state.decide_blocked_quit(); });
    if (offered_instead(app, decision, Action::quit)) return;
    carry_out(
        app, decision, &end_application,
        Ask{kQuitTitle, kQuitText, kQuitAccept, &ActivityState::confirm_quit, &end_application, kQuitWorkChanged});
}

void blocked_install(App& app) {
    const lifecycle::Fallback decision =
        decide(app, [](ActivityState& state) { return state.decide_blocked_install(); });
    if (decision.kind != lifecycle::Fallback::Kind::act_now) {
        notify(app, std::string(decision.refusal));
        return;
    }
    (void)app.run_on_main_thread([](App& a) { install_committed(a, std::nullopt); });
}

// The install step of the confirmation.
void install_confirmed(App& app, const std::optional<std::string>& startup_snapshot) {
    app.require_main_thread();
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
    auto failed = [](App& a, const std::string& error) {
        {
            auto activity = lifecycle_lock(a).lock();
            if (!activity.poisoned()) activity->cancel_commit();
        }
        notify(a, error);
    };
    auto started = install_update(app, failed);
    if (!started) failed(app, started.error());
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
    (void)app.run_on_main_thread([pending = std::move(*pending), document = std::move(document)](App& a) {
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
        if (!activity.poisoned()) startup_snapshot = activity->startup_install_snapshot();
    }
    dialogs::message(app, kInstallTitle, kInstallText, platform::Buttons::ok_cancel(),
                     [&app, startup_snapshot](bool accepted) {
                         if (!accepted) return;
                         dialogs::defer(app, [startup_snapshot](App& a) { install_confirmed(a, startup_snapshot); });
                     });
}

}  // namespace tarnwick::guarded
