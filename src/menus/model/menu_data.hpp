// The application menu as data: seven submenus of items with ids, titles, accelerators and
// enabled states, built from the compiled navigation rows. It performs nothing itself: every
// item that does something carries an id, and the menu-event handler decides what an id does.
// Also the status-bar menu's Go items and the keyboard-shortcut summary.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/config.hpp"
#include "platform/app_menu.hpp"
#include "platform/texts.hpp"

namespace tarnwick::menu {

inline constexpr std::string_view kFallbackName = "Tarnwick";

struct MenuInputs {
    // The configuration's product name; the application name is kFallbackName without one.
    std::optional<std::string> product_name;
    std::string version;
    // Whether the compiled release-channel trust validated when the menu was built: "Check for
    // Updates…" is present either way, enabled only then.
    bool updates_configured = false;
    // Rows 1-10 are the Go submenu's destinations, row 11 the File submenu's "New Quote".
    std::span<const config::GoDestination> rows = config::kGoDestinations;
};

// One normal item per row, in row order: the row's id, title and accelerator, enabled.
std::vector<platform::MenuItem> go_items(std::span<const config::GoDestination> rows);

// The whole bar with every standard item, as a desktop with all of them shows it.
platform::MenuBar application_menu(const MenuInputs& inputs);

// The bar as this desktop can show it: standard items it has no equivalent for are left out,
// and separators left leading, trailing or doubled by that are dropped too.
platform::MenuBar for_desktop(platform::MenuBar bar, const std::function<bool(platform::MenuRole)>& has_role);

// The status-bar menu's Go items: "go-inbox", "go-tasks" and "go-comms", in this order, looked
// up in the rows; an id the rows lack is skipped. No accelerators.
std::vector<platform::MenuItem> tray_go_items(std::span<const config::GoDestination> rows = config::kGoDestinations);

// The keyboard-shortcut summary, one line a shortcut joined by line feeds (none after the
// last): Back, Forward, Home, every row with an accelerator, Reload and Settings. Keys are
// written with the desktop's modifier texts.
std::string shortcut_summary(const platform::Texts& texts,
                             std::span<const config::GoDestination> rows = config::kGoDestinations);

}  // namespace tarnwick::menu
