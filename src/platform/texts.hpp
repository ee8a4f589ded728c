// The texts of this build that name a desktop's own parts: its key symbols, its notification
// service and settings, its startup applications, how it marks a window that wants attention.
// They are decided once, here, for the Linux desktop; the portable code takes them from this
// table instead of writing them in its own text. Every other text of the shell is the same on
// any desktop and sits beside the code that shows it.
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

    // ---- Menus --------------------------------------------------------------------------------
    // How a key combination is written in the keyboard-shortcut summary: the primary modifier
    // ("CmdOrCtrl") and Shift, each put directly in front of what follows.
    std::string primary_modifier;
    std::string shift_modifier;

    // ---- Status-bar icon -------------------------------------------------------------------------
    // Changing launch at login failed.
    std::string open_at_login_failed;

    // ---- Diagnostics ----------------------------------------------------------------------------
    // The operating-system line when neither the release file nor the kernel could be read.
    std::string os_text_unavailable;
};

// The one table this build shows.
const Texts& texts();

}  // namespace tarnwick::platform
