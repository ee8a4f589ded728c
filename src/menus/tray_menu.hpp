// The status-bar icon's menu, built from the states it shows. Pure: the caller reads the states.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/config.hpp"
#include "platform/status_icon.hpp"

namespace tarnwick::tray {

inline constexpr std::string_view kIconId = "tarnwick";

inline constexpr std::string_view kOpenId = "tray-open";
inline constexpr std::string_view kNewQuoteId = "new-quote";
inline constexpr std::string_view kKeepRunningId = "tray-keep-running";
inline constexpr std::string_view kOpenAtLoginId = "tray-open-at-login";
inline constexpr std::string_view kNotificationsId = "notifications-toggle";
inline constexpr std::string_view kQuitId = "quit";

// The name the icon's tooltip and items use: the configured product name, or "Tarnwick".
std::string display_name(std::string_view configured_product_name);

// The states the menu shows, each read when the menu is built.
struct MenuStates {
    std::string product_name;  // as configured; may be empty
    bool keep_running = true;
    std::optional<bool> open_at_login;  // none: the query failed, no check mark
    bool notifications_intended = false;
};

using GoLookup = std::function<std::optional<config::GoDestination>(std::string_view id)>;

// Open, the Go rows "go-inbox", "go-tasks", "go-comms" that exist, New Quote, the three check
// items, Quit, with separators between the groups.
std::vector<platform::StatusMenuItem> menu(const MenuStates& states, const GoLookup& lookup = config::go_destination);

}  // namespace tarnwick::tray
