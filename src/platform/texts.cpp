/*
 * Fills the Linux table of desktop-specific texts. texts() builds it on its first call through a
 * function-local static, whose initialisation C++ runs once even with concurrent callers, and
 * every caller then gets the same reference for the life of the process.
 */
#include "platform/texts.hpp"

namespace tarnwick::platform {

namespace {

Texts linux_texts() {
    Texts texts;
    texts.notifications_enable_pending =
        "Checking that the desktop's notification service can show call notifications.";
    texts.notifications_disabled =
        "Call notifications are off. Tarnwick's window is still marked as needing attention for incoming calls.";
    texts.notifications_status_requesting = "Waiting for the desktop's notification service to answer.";
    texts.notifications_status_not_authorized =
        "The desktop's notification service is not showing notifications from Tarnwick. Make sure one is "
        "running and that notifications are allowed in your desktop's notification settings.";
    texts.notifications_status_delivery_failed =
        "The desktop did not show the last call notification. Check do-not-disturb and your desktop's "
        "notification settings.";
    texts.notifications_refusal_text =
        "The desktop's notification service is not available to Tarnwick, so you won't be alerted to incoming "
        "calls. Make sure one is running and that notifications are allowed in your desktop's notification "
        "settings.";
    texts.notifications_settings_button = "Open Notification Settings";
    texts.open_at_login_failed =
        "Open at Login could not be changed. Check the startup applications in your desktop's settings.";
    // Each modifier carries its own "+" because the summary puts it straight before what follows:
    // "Ctrl+" then "Shift+" then "Q" gives "Ctrl+Shift+Q".
    texts.primary_modifier = "Ctrl+";
    texts.shift_modifier = "Shift+";
    // linux_os_text returns this when neither an ID nor a kernel release passed the value check.
    texts.os_text_unavailable = "Linux (version/build unavailable)";
    return texts;
}

}  // namespace

const Texts& texts() {
    static const Texts table = linux_texts();
    return table;
}

}  // namespace tarnwick::platform
