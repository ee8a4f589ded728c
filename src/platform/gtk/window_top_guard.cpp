// Top documents the engine would replace where no stage of the shell looks.
//
// An iframe's own document ("about:srcdoc") is made without a request, so neither the content
// rules nor the response stage see it, and the action stage cannot tell which frame a navigation
// targets: WebKitGTK says nothing about it there. In a sub-frame such a document is the page's
// own business; in the top frame it would replace the application.
//
// What does tell the frames apart is the top document's own "beforeunload": the engine runs it
// when it goes on with a navigation the shell let through, only when that navigation replaces
// the top document (a sub-frame's navigation unloads the sub-frame alone), and before anything
// commits. So the relay's world of the main window's top document holds a guard (armed at each
// commit, window_relay.cpp) that refuses every unload of that document unless the shell has
// said it may go. The shell says so before it lets through any navigation but an iframe's own
// document, and takes it back before it lets one of those through: the page's process handles
// the shell's scripts and its answers in the order they are sent, so when such a document
// reaches the top frame, its unload finds the word taken back and is refused, while in a
// sub-frame it loads as asked. (The answer to a navigation to another site may reach the page's
// process later than the script sent after it, while the engine finds the process the new page
// will run in: so the word stays until the next iframe document takes it back, or a new top
// document starts without it.)
//
// A refusal is preventDefault() on the event, which no page script can undo, and the guard says
// so on the world's own channel before the engine asks for the confirmation that follows; the
// shell answers that confirmation with "stay", whatever text a page script wrote into the event,
// and no box is shown. Nothing is held, queued or timed: every other navigation is answered at
// once, and a guard that never asks leaves nothing behind.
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
#include <utility>

#include "core/log.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

// Refusals told by the guard and not yet followed by their confirmation. The engine asks for one
// confirmation per refused unload, and a new commit forgets any it did not ask for, so this bound
// is never reached by a page that keeps to one navigation at a time.
constexpr std::size_t kMaxRefusals = 16;
// How long a question about the top document's unload waits for the guard's word, which is
// already on its way when the question comes: a few milliseconds are the rule.
constexpr std::chrono::milliseconds kGuardWordWait{1000};

void run_in_channel_world(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), kChannelWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string leave_script(bool on) {
    return std::string("typeof window.__tarnwickLeave === \"function\" && window.__tarnwickLeave(") +
           (on ? "true)" : "false)");
}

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

// A confirmation the engine asked for about the top document's unload, answered once: when the
// guard's word arrives, by the user, or with "stay" when the window goes first.
class AskedUnload {
public:
    explicit AskedUnload(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
    AskedUnload(const AskedUnload&) = delete;
    AskedUnload& operator=(const AskedUnload&) = delete;
    ~AskedUnload() { answer(false); }

    void answer(bool leave) {
        if (dialog_ == nullptr) return;
        WebKitScriptDialog* dialog = std::exchange(dialog_, nullptr);
        webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        if (box_) gtk_widget_destroy(box_.get());
        box_.reset();
    }
    [[nodiscard]] std::string message() const {
        const gchar* text = dialog_ != nullptr ? webkit_script_dialog_get_message(dialog_) : nullptr;
        return text != nullptr ? text : "";
    }
    // The page's own confirmation, put to the user (see ask_user).
    Owned<GtkWidget> box_;

private:
    WebKitScriptDialog* dialog_;
};

struct GuardCallbacks {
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
        // A window without the guard: the page's own confirmation, which the engine shows.
        if (!self->guards_top()) return FALSE;
        if (self->refusals_ > 0) {
            --self->refusals_;
            self->kept_top();
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            return TRUE;
        }
        // The guard's word travels on the page channel, which the engine delivers after this
        // question although the page's process sent it before: wait for it a moment. Without it,
        // the question is the page's own, and the user answers it.
        self->asked_ = std::make_shared<AskedUnload>(dialog);
        struct Wait {
            std::weak_ptr<GtkWebWindow> window;
            std::weak_ptr<AskedUnload> asked;
        };
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(kGuardWordWait.count()),
            [](gpointer wait_data) -> gboolean {
                const auto* wait = static_cast<Wait*>(wait_data);
                auto window = wait->window.lock();
                auto asked = wait->asked.lock();
                if (window && asked && window->asked_ == asked && window->alive()) window->ask_user(asked);
                return G_SOURCE_REMOVE;
            },
            new Wait{self->weak_from_this(), self->asked_},
            [](gpointer wait_data) { delete static_cast<Wait*>(wait_data); });
        return TRUE;
    }

    static void answered(GtkDialog* box, gint response, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->asked_ || self->asked_->box_.get() != as<GtkWidget>(box)) return;
        const auto asked = std::move(self->asked_);
        asked->answer(response == GTK_RESPONSE_ACCEPT);
    }
};

void GtkWebWindow::connect_guard() { connect(view_.get(), "script-dialog", &GuardCallbacks::script_dialog, this); }

bool GtkWebWindow::guards_top() const { return channel_installed_ && static_cast<bool>(navigation_filter_); }

void GtkWebWindow::use_navigation(WebKitPolicyDecision* decision, bool may_replace_top) {
    if (guards_top() && alive()) {
        std::string script = leave_script(may_replace_top);
        // Armed again in case this decision reaches the page's process before the commit's own
        // arming did: the top document must never be without its guard here.
        if (!may_replace_top) script += std::string(";") + kArmGuard;
        run_in_channel_world(native_view(), script);
    }
    webkit_policy_decision_use(decision);
}

void GtkWebWindow::unload_refused() {
    if (!alive() || !guards_top()) return;
    if (asked_) {
        // The question the engine is waiting on is the guard's, even when its word came so late
        // that the question was put to the user: the top document stays.
        const auto asked = std::move(asked_);
        kept_top();
        asked->answer(false);
        return;
    }
    if (refusals_ < kMaxRefusals) ++refusals_;
}

void GtkWebWindow::kept_top() {
    log::line("top-frame document refused before it replaced the page in window " + label_);
}

void GtkWebWindow::ask_user(const std::shared_ptr<AskedUnload>& asked) {
    // The engine's own words for a page that asks before it is left.
    GtkWidget* box =
        gtk_message_dialog_new(as<GtkWindow>(window_.get()), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", "Are you sure you want to leave this page?");
    const std::string message = asked->message();
    gtk_window_set_title(as<GtkWindow>(box), "Tarnwick");
    if (!message.empty()) gtk_message_dialog_format_secondary_text(as<GtkMessageDialog>(box), "%s", message.c_str());
    gtk_dialog_add_buttons(as<GtkDialog>(box), "Stay on Page", GTK_RESPONSE_REJECT, "Leave Page", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(as<GtkDialog>(box), GTK_RESPONSE_REJECT);
    asked->box_ = Owned<GtkWidget>::ref(box);
    connect(box, "response", &GuardCallbacks::answered, this);
    gtk_widget_show(box);
}

void GtkWebWindow::relay_started() {
    if (!alive() || !handlers_.document_replaced) return;
    // Asked after the name sent at the last commit, so a document that commit made answers true.
    const std::string script = "typeof window.__tarnwickWindow === \"string\"";
    webkit_web_view_evaluate_javascript(native_view(), script.data(), static_cast<gssize>(script.size()), kChannelWorld,
                                        nullptr, nullptr, &GuardCallbacks::probed,
                                        new PendingProbe{weak_from_this(), commits_});
}

}  // namespace tarnwick::gtk
