#include "platform/texts.hpp"

namespace tarnwick::platform {

Texts Texts::macos() {
    Texts texts;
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
    texts.primary_modifier = "Ctrl+";
    texts.shift_modifier = "Shift+";
    texts.support_notifications_paragraph =
        "Linux beta: optionally show a generic incoming alert with Open Tarnwick. Also in the app menu and the status "
        "icon's menu. It opens this app's existing window and never answers. The desktop's notification settings and "
        "Do Not Disturb control delivery. Quitting or system sleep can stop incoming calls.";
    return texts;
}

}  // namespace tarnwick::platform
