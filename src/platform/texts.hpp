// Sentences and symbols that differ between desktops. The portable code takes them from here
// instead of naming a desktop's own features (its key symbols, its notification settings) in
// its own text. The GTK backend hands out linux_desktop(); the test fake keeps macos(), the
// wording the texts were first written in.
#pragma once

#include <string>

namespace tarnwick::platform {

struct Texts {
    // ---- Menus and support --------------------------------------------------------------------
    // How a key combination is written in the keyboard-shortcut summary: the primary modifier
    // ("CmdOrCtrl") and Shift, each put directly in front of what follows.
    std::string primary_modifier;
    std::string shift_modifier;
    // The support page's paragraph about incoming call notifications.
    std::string support_notifications_paragraph;

    static Texts macos();
    static Texts linux_desktop();
};

}  // namespace tarnwick::platform
