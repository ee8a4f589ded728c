// Sentences that name parts of the desktop, which differ between desktops. The GTK backend gives
// the Linux sentences; the fake keeps the macOS ones, so tests see the exact reference texts.
#pragma once

#include <string>

namespace tarnwick::platform {

struct Texts {
    // Status-bar icon: changing launch at login failed.
    std::string open_at_login_failed;

    static Texts macos() {
        Texts texts;
        texts.open_at_login_failed =
            "Open at Login could not be changed. Check System Settings \u2192 General \u2192 Login Items.";
        return texts;
    }
    static Texts linux_desktop() {
        Texts texts;
        texts.open_at_login_failed =
            "Open at Login could not be changed. Check the startup applications in your desktop's settings.";
        return texts;
    }
};

}  // namespace tarnwick::platform
