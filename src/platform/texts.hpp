// Sentences and symbols that differ between desktops: the portable code takes them from here
// instead of naming a desktop's own parts (its key symbols, its notification service and
// settings, how it marks an application that wants attention) in its own text. Every other text
// of the shell is the same everywhere. The GTK backend hands out linux_desktop(); the test fake
// keeps macos(), the wording the texts were first written in.
#pragma once

#include <string>

namespace tarnwick::platform {

struct Texts {
    // ---- Call presence: the call-notification switch, its status and the refusal box ----
    std::string notifications_enable_pending;     // enable answered while the permission question is open
    std::string notifications_disabled;           // disable answered
    std::string notifications_status_requesting;  // the permission question has not been answered
    std::string notifications_status_not_authorized;
    std::string notifications_status_delivery_failed;
    std::string notifications_refusal_text;     // the box titled "Notifications are off"
    std::string notifications_settings_button;  // its button that opens the notification settings

    // ---- Menus and support --------------------------------------------------------------------
    // How a key combination is written in the keyboard-shortcut summary: the primary modifier
    // ("CmdOrCtrl") and Shift, each put directly in front of what follows.
    std::string primary_modifier;
    std::string shift_modifier;
    // The support page's paragraph about incoming call notifications.
    std::string support_notifications_paragraph;

    // ---- Status-bar icon -------------------------------------------------------------------------
    // Changing launch at login failed.
    std::string open_at_login_failed;

    static Texts macos();
    static Texts linux_desktop();
};

}  // namespace tarnwick::platform
