// Top documents the engine would replace where no stage of the shell looks.
//
// An iframe's own document ("about:srcdoc") is made without a request, so neither the content
// rules nor the response stage see it, and the action stage cannot tell which frame a navigation
// targets: WebKitGTK says nothing about it there. In a sub-frame such a document is the page's
// own business; in the top frame it would replace the application. So the action stage lets one
// through only once the top document holds it: the relay's world keeps a set of held navigations,
// and while the set is not empty the relay's "beforeunload" listener asks for a confirmation with
// the window's own mark. The engine runs that listener only when the top document itself is
// about to be replaced (a sub-frame's navigation unloads the sub-frame alone), after the action
// stage and before anything commits; the shell answers the confirmation with the window's
// main-frame verdict for the held URL, which refuses an iframe's document, so the page stays.
//
// Each held navigation is placed once, whichever comes first: by the top document's
// confirmation; by the start of its load in a sub-frame (the engine reports the document as a
// resource load of that URL, which a refused top-frame navigation never gets to); or after
// kPlacingLimit, for a navigation that never went anywhere (superseded, or its frame removed).
// Until it is placed, every other navigation of the window waits at the action stage (a few
// milliseconds), so the top document's unload that asks can only be for a held one: a page
// that adds a srcdoc frame and leaves at once leaves, after the frame's document started.
// The release is a script for the relay's world that the page's process runs after the verdict
// it was sent before, so a page that keeps its process busy cannot outlast the hold.
//
// A document can also be replaced with no load at all: the result of a "javascript:" URL is a
// new document under the old URL, and the window reports no commit. The relay starts again in a
// new window of its world, which the shell never named, and says so; the shell then asks its top
// document whether it was named at its commit. An unnamed top document is not the one the
// shell's record is about, so the window reports that document as replaced (lost).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/log.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

// Far beyond the few milliseconds a held navigation takes to reach the top document's unload.
constexpr std::chrono::milliseconds kPlacingLimit{3000};

void run_in_channel_world(WebKitWebView* view, const std::string& script, GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kChannelWorld, nullptr,
                                        nullptr, done, data);
}

// Holds or releases one navigation in the top document; answers true when the relay is there.
std::string hold_script(std::uint64_t id, bool on) {
    return "typeof window.__tarnwickHold === \"function\" && window.__tarnwickHold(" + std::to_string(id) +
           (on ? ", true)" : ", false)");
}

// A navigation decision waiting for the top document to hold it.
struct PendingHold {
    std::weak_ptr<GtkWebWindow> window;
    Owned<WebKitPolicyDecision> decision;
    std::uint64_t id = 0;
};

// A question to the top document, with the commit count it was asked at.
struct PendingProbe {
    std::weak_ptr<GtkWebWindow> window;
    std::uint64_t commits = 0;
};

// The boolean a script in the relay's world answered; nothing when it failed or said anything else.
std::optional<bool> boolean_answer(WebKitWebView* view, GAsyncResult* result) {
    OwnedError error;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, error.out());
    if (value == nullptr) return std::nullopt;
    const auto owned = Owned<JSCValue>::adopt(value);
    if (jsc_value_is_boolean(value) == FALSE) return std::nullopt;
    return jsc_value_to_boolean(value) != FALSE;
}

}  // namespace

struct GuardCallbacks {
    static void held(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingHold> pending(static_cast<PendingHold*>(data));
        const auto holds = boolean_answer(as<WebKitWebView>(source), result);
        auto self = pending->window.lock();
        if (!self || !self->alive() || holds != true) {
            // No top document holds it, so nothing would stop it replacing the page: it goes
            // nowhere (a decision dropped undecided would be used).
            webkit_policy_decision_ignore(pending->decision.get());
            if (self) self->place_unplaced(pending->id);
            return;
        }
        webkit_policy_decision_use(pending->decision.get());
        self->place_unplaced_later(pending->id);
    }

    static void probed(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingProbe> pending(static_cast<PendingProbe*>(data));
        const auto named = boolean_answer(as<WebKitWebView>(source), result);
        auto self = pending->window.lock();
        // A commit since the question renamed the top document, or is about to.
        if (!self || !self->alive() || self->commits_ != pending->commits || named != false) return;
        if (self->lost_reported_) return;
        self->lost_reported_ = true;
        log::line("top document replaced without a load in window " + self->label_);
        if (self->handlers_.document_replaced) self->handlers_.document_replaced();
    }

    static gboolean script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() ||
            webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            return FALSE;
        }
        const gchar* message = webkit_script_dialog_get_message(dialog);
        // The page's own confirmation: the engine shows it as before.
        if (message == nullptr || self->guard_mark_ != message) return FALSE;
        // The top document is about to go for one of the held navigations. Without a record of
        // them (all placed meanwhile), the guard still asked, so it stays: refusing loses nothing.
        bool allowed = false;
        if (!self->unplaced_.empty()) {
            const GtkWebWindow::Unplaced front = self->unplaced_.front();
            allowed = self->main_frame_allowed(front.url);
            self->place_unplaced(front.id);
        }
        if (!allowed) log::line("top-frame document refused before it replaced the page in window " + self->label_);
        webkit_script_dialog_confirm_set_confirmed(dialog, allowed ? TRUE : FALSE);
        return TRUE;
    }

    static void resource_started(WebKitWebView* /*view*/, WebKitWebResource* /*resource*/, WebKitURIRequest* request,
                                 gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || self->unplaced_.empty() || request == nullptr) return;
        const gchar* uri = webkit_uri_request_get_uri(request);
        // A sub-frame's document loads: one held navigation went where it may.
        if (uri != nullptr && srcdoc_page(uri)) self->place_unplaced(self->unplaced_.front().id);
    }
};

void GtkWebWindow::connect_guard() {
    connect(view_.get(), "script-dialog", &GuardCallbacks::script_dialog, this);
    connect(view_.get(), "resource-load-started", &GuardCallbacks::resource_started, this);
}

bool GtkWebWindow::hold_unplaced(WebKitPolicyDecision* decision, const std::string& url) {
    // Only the relay's world can hold it.
    if (!channel_installed_ || guard_mark_.empty()) return false;
    const std::uint64_t id = next_unplaced_++;
    unplaced_.push_back(Unplaced{id, url});
    auto* pending = new PendingHold{weak_from_this(), Owned<WebKitPolicyDecision>::ref(decision), id};
    run_in_channel_world(native_view(), hold_script(id, true), &GuardCallbacks::held, pending);
    return true;
}

void GtkWebWindow::place_unplaced_later(std::uint64_t id) {
    struct Timer {
        std::weak_ptr<GtkWebWindow> window;
        std::uint64_t id;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kPlacingLimit.count()),
        [](gpointer data) -> gboolean {
            const auto* timer = static_cast<Timer*>(data);
            if (auto window = timer->window.lock()) window->place_unplaced(timer->id);
            return G_SOURCE_REMOVE;
        },
        new Timer{weak_from_this(), id}, [](gpointer data) { delete static_cast<Timer*>(data); });
}

void GtkWebWindow::place_unplaced(std::uint64_t id) {
    for (auto it = unplaced_.begin(); it != unplaced_.end(); ++it) {
        if (it->id != id) continue;
        unplaced_.erase(it);
        if (!alive()) return;
        // Runs in whichever top document the page's process has by then: one that never held it
        // ignores the release.
        run_in_channel_world(native_view(), hold_script(id, false), nullptr, nullptr);
        // The navigations that waited are decided now, in the order they came, until one of
        // them is held in turn.
        while (unplaced_.empty() && !waiting_actions_.empty() && alive()) {
            Owned<WebKitPolicyDecision> decision = waiting_actions_.front().take();
            waiting_actions_.pop_front();
            if (!decide_action(decision.get())) webkit_policy_decision_use(decision.get());
        }
        return;
    }
}

void GtkWebWindow::relay_started() {
    if (!alive() || !handlers_.document_replaced) return;
    // Asked after the name sent at the last commit, so a document that commit made answers true.
    const std::string script = "typeof window.__tarnwickWindow === \"string\"";
    run_in_channel_world(native_view(), script, &GuardCallbacks::probed, new PendingProbe{weak_from_this(), commits_});
}

}  // namespace tarnwick::gtk
