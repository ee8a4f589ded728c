// Key combinations as GTK writes them.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace tarnwick::gtk {

// The GTK accelerator for a menu item's accelerator text ("CmdOrCtrl+Shift+Equal" ->
// "<Primary><Shift>equal"); empty when the text is not one GTK can take.
std::optional<std::string> gtk_accelerator(std::string_view text);

// The same keys as GTK sees them when Shift is part of the combination: a key whose shifted
// level holds another symbol delivers that symbol (Shift with "/" arrives as "question" on a US
// layout, Shift with Tab as "ISO_Left_Tab"), and an accelerator naming the unshifted key never
// matches it. Empty when the combination has no Shift, the key is a letter (GTK compares those
// in lower case) or the keyboard has no such key. Reads the display's keymap, so only on the
// main thread.
std::optional<std::string> shifted_accelerator(std::string_view accelerator);

// An accelerator as GTK compares it: the lower-case key value and the modifiers.
struct KeyCombination {
    guint keyval = 0;
    GdkModifierType modifiers{};
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
    // Spelled out: clang-tidy 14 misreads a defaulted three-way comparison as a literal 0.
    friend bool operator<(const KeyCombination& a, const KeyCombination& b) {
        return std::tie(a.keyval, a.modifiers) < std::tie(b.keyval, b.modifiers);
    }
};
std::optional<KeyCombination> key_combination(std::string_view accelerator);

}  // namespace tarnwick::gtk
