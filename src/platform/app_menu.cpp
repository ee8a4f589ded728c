/*
 * Builds the three kinds of menu item and turns stored titles into shown text; mnemonic_label runs
 * display_title first, so "&&" collapses before any "_" is doubled.
 */
#include "platform/app_menu.hpp"

#include <utility>

namespace tarnwick::platform {

MenuItem MenuItem::normal(std::string id, std::string title, std::optional<std::string> accelerator, bool enabled) {
    MenuItem item;
    item.kind = Kind::normal;
    item.id = std::move(id);
    item.title = std::move(title);
    item.accelerator = std::move(accelerator);
    item.enabled = enabled;
    return item;
}

MenuItem MenuItem::standard(MenuRole role, std::string title) {
    MenuItem item;
    item.kind = Kind::standard;
    item.role = role;
    item.title = std::move(title);
    return item;
}

// A default MenuItem already has Kind::separator and empty text.
MenuItem MenuItem::separator() { return MenuItem{}; }

std::string display_title(std::string_view title) {
    std::string shown;
    shown.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        shown += title[i];
        // Skips the second "&" of a pair, so "A&&B" shows as "A&B"; a lone "&" is kept.
        if (title[i] == '&' && i + 1 < title.size() && title[i + 1] == '&') ++i;
    }
    return shown;
}

std::string mnemonic_label(std::string_view title) {
    std::string label;
    for (const char c : display_title(title)) {
        label += c;
        // "a_b" becomes "a__b".
        if (c == '_') label += '_';
    }
    return label;
}

}  // namespace tarnwick::platform
