/*
 * Turns menu accelerator text such as "CmdOrCtrl+Shift+Equal" into GTK's accelerator strings and
 * turns those strings into comparable key combinations. gtk_accelerator only returns a string that
 * GTK itself can parse. key_combination reduces an accelerator to the key value and modifiers that
 * GTK compares. shifted_accelerator builds on key_combination and the display's keymap to name the
 * symbol that Shift actually produces on the same key.
 */
#include "platform/gtk/accelerator.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

std::optional<std::string> gtk_accelerator(std::string_view text) {
    std::vector<std::string_view> parts;
    // Splitting keeps empty pieces, so "Ctrl++" becomes "Ctrl", "", "", and the empty modifier is
    // refused below.
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    std::string result;
    // Every piece but the last must be a known modifier; "Ctrl+Shift+A" yields
    // "<Control><Shift>a".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "CmdOrCtrl") result += "<Primary>";
        else if (parts[i] == "Ctrl") result += "<Control>";
        else if (parts[i] == "Shift") result += "<Shift>";
        else if (parts[i] == "Alt") result += "<Alt>";
        else return std::nullopt;
    }
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {"Comma", "comma"},
        {"Equal", "equal"},
        {"Minus", "minus"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Slash", "slash"},
        {"Tab", "Tab"},
    };
    const std::string_view key = parts.back();
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
        // GTK matches letters by their lower-case key value.
        result += static_cast<char>(key[0] - 'A' + 'a');
    } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        result += key[0];
    } else {
        const auto* found =
            std::find_if(std::begin(kKeys), std::end(kKeys), [key](const auto& entry) { return entry.first == key; });
        if (found == std::end(kKeys)) return std::nullopt;
        result += found->second;
    }
    guint keyval = 0;
    GdkModifierType modifiers{};
    // The built string is returned only when GTK parses it to a nonzero key value.
    gtk_accelerator_parse(result.c_str(), &keyval, &modifiers);
    if (keyval == 0) return std::nullopt;
    return result;
}

std::optional<KeyCombination> key_combination(std::string_view accelerator) {
    const std::string text(accelerator);
    KeyCombination combination;
    gtk_accelerator_parse(text.c_str(), &combination.keyval, &combination.modifiers);
    if (combination.keyval == 0) return std::nullopt;
    // Lower-casing the key and masking to the default accelerator modifiers lets "<Shift>A" and
    // "<Shift>a" compare equal.
    combination.keyval = gdk_keyval_to_lower(combination.keyval);
    combination.modifiers =
        static_cast<GdkModifierType>(combination.modifiers & gtk_accelerator_get_default_mod_mask());
    return combination;
}

std::optional<std::string> shifted_accelerator(std::string_view accelerator) {
    assert_main_thread();
    const auto combination = key_combination(accelerator);
    if (!combination || (combination->modifiers & GDK_SHIFT_MASK) == 0) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = display != nullptr ? gdk_keymap_get_for_display(display) : nullptr;
    if (keymap == nullptr) return std::nullopt;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, combination->keyval, &keys, &count) == FALSE) return std::nullopt;
    std::optional<std::string> shifted;
    // The loop stops at the first usable key.
    for (gint i = 0; i < count && !shifted; ++i) {
        // The shifted symbol is looked up on the same keycode and group at level 1.
        if (keys[i].level != 0) continue;  // only the key that shows the named symbol unshifted
        const GdkKeymapKey upper{keys[i].keycode, keys[i].group, 1};
        const guint symbol = gdk_keymap_lookup_key(keymap, &upper);
        // A missing symbol, or a letter's upper case, needs no extra accelerator.
        if (symbol == 0 || gdk_keyval_to_lower(symbol) == combination->keyval) continue;
        // The shifted symbol keeps the original modifiers, including Shift.
        OwnedText name = OwnedText::adopt(gtk_accelerator_name(symbol, combination->modifiers));
        if (name) shifted = std::string(name.get());
    }
    // The entries array belongs to the caller and is freed once here, including when no key
    // matched.
    g_free(keys);
    return shifted;
}

}  // namespace tarnwick::gtk
