// Message boxes and the save panel. Both are shown and left to the loop: the answer comes
// through the "response" signal. A nested loop (gtk_dialog_run) would run every other event
// handler of the shell inside the caller, with the caller's locks and half-done state around it.
#include <map>
#include <string>
#include <utility>

#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

using platform::BoxResult;
using platform::ButtonSet;

// Ids for the custom buttons; GTK's own responses are all negative.
constexpr int kFirstCustom = 1;

struct BoxButton {
    std::string text;
    int response;
    BoxResult result;
};

// The buttons of a set, in the order they are added (GTK shows them left to right, the last
// one being the default position of the affirmative button).
std::vector<BoxButton> buttons_for(const platform::Buttons& buttons) {
    const BoxResult ok{BoxResult::Kind::Ok, {}};
    const BoxResult yes{BoxResult::Kind::Yes, {}};
    const BoxResult no{BoxResult::Kind::No, {}};
    const BoxResult cancel{BoxResult::Kind::Cancel, {}};
    int next = kFirstCustom;
    // A custom button answers with its label; one given no label is the standard button.
    const auto custom = [&next](const std::string& label, const char* standard_text, int standard_response,
                                const BoxResult& standard) {
        if (label.empty()) return BoxButton{standard_text, standard_response, standard};
        return BoxButton{label, next++, BoxResult{BoxResult::Kind::Label, label}};
    };
    switch (buttons.set) {
        case ButtonSet::Ok:
            return {{"_OK", GTK_RESPONSE_OK, ok}};
        case ButtonSet::OkCancel:
            return {{"_Cancel", GTK_RESPONSE_CANCEL, cancel}, {"_OK", GTK_RESPONSE_OK, ok}};
        case ButtonSet::YesNo:
            return {{"_No", GTK_RESPONSE_NO, no}, {"_Yes", GTK_RESPONSE_YES, yes}};
        case ButtonSet::YesNoCancel:
            return {{"_Cancel", GTK_RESPONSE_CANCEL, cancel},
                    {"_No", GTK_RESPONSE_NO, no},
                    {"_Yes", GTK_RESPONSE_YES, yes}};
        case ButtonSet::OkCustom:
            return {custom(buttons.ok_label, "_OK", GTK_RESPONSE_OK, ok)};
        case ButtonSet::OkCancelCustom: {
            BoxButton first = custom(buttons.cancel_label, "_Cancel", GTK_RESPONSE_CANCEL, cancel);
            BoxButton second = custom(buttons.ok_label, "_OK", GTK_RESPONSE_OK, ok);
            return {std::move(first), std::move(second)};
        }
        case ButtonSet::YesNoCancelCustom: {
            BoxButton first = custom(buttons.cancel_label, "_Cancel", GTK_RESPONSE_CANCEL, cancel);
            BoxButton second = custom(buttons.no_label, "_No", GTK_RESPONSE_NO, no);
            BoxButton third = custom(buttons.ok_label, "_Yes", GTK_RESPONSE_YES, yes);
            return {std::move(first), std::move(second), std::move(third)};
        }
    }
    return {{"_OK", GTK_RESPONSE_OK, ok}};
}

// What an open box needs when it is answered; owned by the dialog (freed with it).
struct BoxState {
    std::map<int, BoxResult> results;
    std::function<void(BoxResult)> answer;
    bool answered = false;
    GtkDesktop* desktop = nullptr;
};

void delete_box_state(gpointer data) { delete static_cast<BoxState*>(data); }

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<BoxState*>(data);
    if (state->answered) return;
    state->answered = true;
    const auto found = state->results.find(response);
    // Closing the box any other way (Escape, the window manager) is a Cancel.
    BoxResult result = found != state->results.end() ? found->second : BoxResult{BoxResult::Kind::Cancel, {}};
    auto answer = std::move(state->answer);
    // Gone before the answer runs, so the answer may open the next box at once.
    gtk_widget_destroy(as<GtkWidget>(dialog));
    if (answer) answer(std::move(result));
}

// A box destroyed without an answer (its parent window went) still answers, as Cancel, so a
// queue waiting on it moves on. Posted: we are inside GTK's destroy handling here.
void on_box_destroy(GtkWidget* /*dialog*/, gpointer data) {
    auto* state = static_cast<BoxState*>(data);
    if (state->answered) return;
    state->answered = true;
    if (!state->answer) return;
    (void)state->desktop->post([answer = std::move(state->answer)] { answer({BoxResult::Kind::Cancel, {}}); });
}

GtkWindow* native_parent(platform::Window* parent) {
    auto* window = dynamic_cast<GtkWebWindow*>(parent);
    return window != nullptr && window->alive() ? window->native_window() : nullptr;
}

struct PanelState {
    Owned<GtkFileChooserNative> chooser;
    std::function<void(std::optional<std::string>)> done;
};

gboolean nothing_to_do(gpointer /*data*/) { return G_SOURCE_REMOVE; }

void on_panel_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PanelState> state(static_cast<PanelState*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        OwnedText path = OwnedText::adopt(gtk_file_chooser_get_filename(as<GtkFileChooser>(dialog)));
        if (path) chosen = std::string(path.get());
    }
    g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, state.get());
    // GTK's fallback dialog still works on the panel after this signal returns (it saves its
    // settings, tears down its file list): our reference goes on a later turn of the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &nothing_to_do, state->chooser.release(), &g_object_unref);
    auto done = std::move(state->done);
    state.reset();
    if (done) done(std::move(chosen));
}

// Where a saved export starts: the user's download folder, or home when the session names none
// (or names one that is not there). Never the working directory, which for a program started
// from the desktop's menu is wherever the session happened to be.
std::string starting_folder() {
    const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR) != FALSE) return downloads;
    return g_get_home_dir();
}

}  // namespace

void GtkDesktop::show_message(platform::Window* parent, const platform::MessageBox& box,
                              std::function<void(platform::BoxResult)> answer) {
    assert_main_thread();
    GtkWindow* owner = native_parent(parent);
    // With a parent the box is modal to it and goes with it (answering Cancel, below).
    const auto flags = owner != nullptr ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                                        : static_cast<GtkDialogFlags>(0);
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, flags, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", box.title.c_str());
    if (!box.text.empty()) {
        gtk_message_dialog_format_secondary_text(as<GtkMessageDialog>(dialog), "%s", box.text.c_str());
    }
    gtk_window_set_title(as<GtkWindow>(dialog), box.title.c_str());

    auto* state = new BoxState;
    state->answer = std::move(answer);
    state->desktop = this;
    g_object_set_data_full(as<GObject>(dialog), "tarnwick-box", state, &delete_box_state);
    for (auto& button : buttons_for(box.buttons)) {
        GtkWidget* widget = gtk_dialog_add_button(as<GtkDialog>(dialog), button.text.c_str(), button.response);
        // Our standard texts carry a mnemonic; a custom label is shown exactly as given.
        if (button.response >= kFirstCustom) gtk_button_set_use_underline(as<GtkButton>(widget), FALSE);
        state->results.emplace(button.response, std::move(button.result));
    }
    connect(dialog, "response", &on_box_response, state);
    connect(dialog, "destroy", &on_box_destroy, state);
    gtk_widget_show(dialog);
    gtk_window_present(as<GtkWindow>(dialog));
}

void GtkDesktop::show_save_panel(platform::Window* parent, const platform::SavePanel& panel,
                                 std::function<void(std::optional<std::string>)> done) {
    assert_main_thread();
    auto* state = new PanelState;
    state->done = std::move(done);
    state->chooser = Owned<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        panel.title.c_str(), native_parent(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    auto* chooser = as<GtkFileChooser>(state->chooser.get());
    // The shell never writes over an existing file, so the panel must not offer to replace one:
    // a name that is taken comes back from the copy, which offers the panel again.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_current_folder(chooser, starting_folder().c_str());
    if (!panel.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, panel.suggested_name.c_str());
    connect(state->chooser.get(), "response", &on_panel_response, state);
    gtk_native_dialog_show(as<GtkNativeDialog>(state->chooser.get()));
}

}  // namespace tarnwick::gtk
