#include "platform/texts.hpp"

namespace tarnwick::platform {

Texts Texts::macos() {
    Texts texts;
    texts.notifications_enable_pending = "Choose Allow in the macOS prompt to turn on call notifications.";
    texts.notifications_disabled = "Call notifications are off. The Dock icon still bounces for incoming calls.";
    texts.notifications_status_requesting = "Waiting for you to answer the macOS notification prompt.";
    texts.notifications_status_not_authorized =
        "Notifications are off for Tarnwick in System Settings. Turn them on under System Settings > "
        "Notifications > Tarnwick App.";
    texts.notifications_status_delivery_failed =
        "macOS did not show the last call notification. Check Focus and System Settings > Notifications.";
    texts.notifications_refusal_text =
        "macOS is blocking notifications from Tarnwick, so you won't be alerted to incoming calls. Turn them on "
        "in System Settings > Notifications > Tarnwick App.";
    texts.notifications_settings_button = "Open System Settings";
    texts.open_at_login_failed =
        "Open at Login could not be changed. Check System Settings \u2192 General \u2192 Login Items.";
    texts.primary_modifier = "\u2318";
    texts.shift_modifier = "\u21e7";
    texts.support_notifications_paragraph =
        "Mac beta: optionally show a generic incoming alert with Open Tarnwick. Also in the app menu and the menu bar "
        "item. It opens this app's existing window and never answers. macOS permissions and Focus control delivery. "
        "Quitting or system sleep can stop incoming calls.";
    return texts;
}

Texts Texts::linux_desktop() {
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
    texts.primary_modifier = "Ctrl+";
    texts.shift_modifier = "Shift+";
    texts.support_notifications_paragraph =
        "Linux beta: optionally show a generic incoming alert with Open Tarnwick. Also in the app menu and the status "
        "icon's menu. It opens this app's existing window and never answers. The desktop's notification settings and "
        "Do Not Disturb control delivery. Quitting or system sleep can stop incoming calls.";
    return texts;
}

}  // namespace tarnwick::platform
