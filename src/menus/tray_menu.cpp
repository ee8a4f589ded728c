/*
 * Builds the status-bar menu as a flat list of items from states the caller has already read,
 * looking up nothing itself besides the Go rows. The items come in four groups split by
 * separators: Open, the Go and New Quote entries, the three check items, and Quit; only Open and
 * Quit carry accelerators.
 */
#include "menus/tray_menu.hpp"

namespace tarnwick::tray {

namespace {

using Item = platform::StatusMenuItem;
using Kind = platform::StatusMenuItem::Kind;

// Menu titles write a literal "&" as "&&"; the status menu shows text as it is.
std::string plain_title(std::string_view title) {
    std::string text;
    for (std::size_t i = 0; i < title.size(); ++i) {
        text.push_back(title[i]);
        // A doubled ampersand keeps one and skips the second: "R&&D" becomes "R&D", while a single
        // "&" stays as written.
        if (title[i] == '&' && i + 1 < title.size() && title[i + 1] == '&') ++i;
    }
    return text;
}

Item entry(std::string_view id, std::string text, std::string accelerator = {}) {
    // Plain items are never checked; the last field matters only for check items.
    return {Kind::item, std::string(id), std::move(text), std::move(accelerator), false};
}

Item check(std::string_view id, std::string text, bool checked) {
    return {Kind::check, std::string(id), std::move(text), {}, checked};
}

Item separator() { return {Kind::separator, {}, {}, {}, false}; }

}  // namespace

std::string display_name(std::string_view configured_product_name) {
    return configured_product_name.empty() ? std::string("Tarnwick") : std::string(configured_product_name);
}

std::vector<Item> menu(const MenuStates& states, const GoLookup& lookup) {
    const std::string name = display_name(states.product_name);
    std::vector<Item> items;
    items.push_back(entry(kOpenId, "Open " + name, "CmdOrCtrl+O"));
    items.push_back(separator());
    for (const std::string_view id : {"go-inbox", "go-tasks", "go-comms"}) {
        // A build without one of these routes simply has no item for it.
        if (const auto row = lookup(id)) items.push_back(entry(row->id, plain_title(row->title)));
    }
    items.push_back(entry(kNewQuoteId, "New Quote"));
    items.push_back(separator());
    items.push_back(check(kKeepRunningId, "Keep Running When Window Closes", states.keep_running));
    // A failed launch-at-login query shows as unchecked.
    items.push_back(check(kOpenAtLoginId, "Open at Login", states.open_at_login.value_or(false)));
    items.push_back(check(kNotificationsId, "Incoming Call Notifications", states.notifications_intended));
    items.push_back(separator());
    items.push_back(entry(kQuitId, "Quit " + name, "CmdOrCtrl+Q"));
    return items;
}

}  // namespace tarnwick::tray
