// Sentences that name the desktop's own parts (its notification service, its settings, how it
// marks an application that wants attention). Each desktop gives them in its own words; every
// other text of the shell is the same everywhere.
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

    static Texts macos() {
        Texts t;
        t.notifications_enable_pending = "Choose Allow in the macOS prompt to turn on call notifications.";
        t.notifications_disabled = "Call notifications are off. The Dock icon still bounces for incoming calls.";
        t.notifications_status_requesting = "Waiting for you to answer the macOS notification prompt.";
        t.notifications_status_not_authorized =
            "Notifications are off for Tarnwick in System Settings. Turn them on under System Settings > "
            "Notifications > Tarnwick App.";
        t.notifications_status_delivery_failed =
            "macOS did not show the last call notification. Check Focus and System Settings > Notifications.";
        t.notifications_refusal_text =
            "macOS is blocking notifications from Tarnwick, so you won't be alerted to incoming calls. Turn them on "
            "in System Settings > Notifications > Tarnwick App.";
        t.notifications_settings_button = "Open System Settings";
        return t;
    }

    static Texts linux_desktop() {
        Texts t;
        t.notifications_enable_pending =
            "Checking that the desktop's notification service can show call notifications.";
        t.notifications_disabled =
            "Call notifications are off. Tarnwick's window is still marked as needing attention for incoming calls.";
        t.notifications_status_requesting = "Waiting for the desktop's notification service to answer.";
        t.notifications_status_not_authorized =
            "The desktop's notification service is not showing notifications from Tarnwick. Make sure one is "
            "running and that notifications are allowed in your desktop's notification settings.";
        t.notifications_status_delivery_failed =
            "The desktop did not show the last call notification. Check do-not-disturb and your desktop's "
            "notification settings.";
        t.notifications_refusal_text =
            "The desktop's notification service is not available to Tarnwick, so you won't be alerted to incoming "
            "calls. Make sure one is running and that notifications are allowed in your desktop's notification "
            "settings.";
        t.notifications_settings_button = "Open Notification Settings";
        return t;
    }
};

}  // namespace tarnwick::platform
