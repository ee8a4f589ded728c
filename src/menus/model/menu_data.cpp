/*
 * Builds the platform menu descriptions: the application bar (from the product name, version,
 * update availability and navigation rows), the status-bar Go items, and the shortcut summary
 * text. The bar is built in full and then trimmed by for_desktop against the roles the desktop
 * supports, which also tidies the separators. The navigation rows are split: the first ten fill
 * the Go submenu, the next one goes in File, and any later rows get no item in the bar. The item
 * ids used here are the ones menu_event dispatches on.
 */
#include "menus/model/menu_data.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick::menu {

namespace {

using platform::MenuItem;
using platform::MenuRole;
using platform::Submenu;
using platform::SubmenuRole;

// Rows 1-10 of the navigation table are the Go submenu's; the eleventh is "New Quote".
constexpr std::size_t kGoRows = 10;

// Replaces only the first "{}", and a pattern without one comes back unchanged. For example,
// ("About {}", "Foo") gives "About Foo".
std::string named(std::string_view pattern, std::string_view name) {
    std::string text(pattern);
    const std::size_t at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

std::optional<std::string> accelerator_of(const config::GoDestination& row) {
    if (!row.accelerator) return std::nullopt;
    return std::string(*row.accelerator);
}

// "CmdOrCtrl+1" -> "1"; an accelerator without the prefix is used whole.
std::string_view key_of(std::string_view accelerator) {
    constexpr std::string_view kPrimary = "CmdOrCtrl+";
    while (accelerator.substr(0, kPrimary.size()) == kPrimary) accelerator.remove_prefix(kPrimary.size());
    return accelerator;
}

}  // namespace

std::vector<MenuItem> go_items(std::span<const config::GoDestination> rows) {
    std::vector<MenuItem> items;
    items.reserve(rows.size());
    // One item per row in row order, carrying the row's accelerator when it has one.
    for (const auto& row : rows) {
        items.push_back(MenuItem::normal(std::string(row.id), std::string(row.title), accelerator_of(row)));
    }
    return items;
}

platform::MenuBar application_menu(const MenuInputs& inputs) {
    // A missing product name falls back to kFallbackName, which then titles the application
    // submenu and the About, Hide, Quit, Show and Help items.
    const std::string name = inputs.product_name ? *inputs.product_name : std::string(kFallbackName);
    // With 12 rows, go_rows is rows 0-9 and extra_rows is rows 10-11. With 7 rows, go_rows takes
    // all 7 and extra_rows is empty.
    const auto go_rows = inputs.rows.first(std::min(kGoRows, inputs.rows.size()));
    const auto extra_rows = inputs.rows.subspan(go_rows.size());

    Submenu application{
        name,
        SubmenuRole::none,
        {
            MenuItem::standard(MenuRole::about, named("About {}", name)),
            MenuItem::separator(),
            MenuItem::normal("settings", "Settings\u2026", "CmdOrCtrl+Comma"),
            MenuItem::normal("notifications-toggle", "Incoming Call Notifications\u2026"),
            MenuItem::normal("updates", "Check for Updates\u2026", std::nullopt, inputs.updates_configured),
            MenuItem::separator(),
            MenuItem::standard(MenuRole::hide, named("Hide {}", name)),
            MenuItem::standard(MenuRole::hide_others),
            MenuItem::standard(MenuRole::show_all),
            MenuItem::separator(),
            // Not a standard Quit: the key must reach the guarded quit, which asks the page first.
            MenuItem::normal("quit", named("Quit {}", name), "CmdOrCtrl+Q"),
        }};

    Submenu file{"File",
                 SubmenuRole::none,
                 {
                     MenuItem::normal("tab-new", "New Tab", "CmdOrCtrl+T"),
                     MenuItem::separator(),
                 }};
    // At most one extra row goes in File, between separators: with 12 rows only row 10 appears
    // here, and row 11 appears nowhere in the bar.
    for (auto& item : go_items(extra_rows.first(std::min<std::size_t>(1, extra_rows.size())))) {
        file.items.push_back(std::move(item));
    }
    // With no extra row, this separator directly follows the one above; for_desktop later drops
    // the second of the two.
    file.items.push_back(MenuItem::separator());
    file.items.push_back(MenuItem::normal("tab-close", "Close Tab", "CmdOrCtrl+W"));
    file.items.push_back(MenuItem::normal("close-window", "Close Window", "CmdOrCtrl+Shift+W"));
    file.items.push_back(MenuItem::normal("print", "Print\u2026", "CmdOrCtrl+P"));

    Submenu edit{"Edit",
                 SubmenuRole::none,
                 {
                     MenuItem::standard(MenuRole::undo),
                     MenuItem::standard(MenuRole::redo),
                     MenuItem::separator(),
                     MenuItem::standard(MenuRole::cut),
                     MenuItem::standard(MenuRole::copy),
                     MenuItem::standard(MenuRole::paste),
                     MenuItem::standard(MenuRole::select_all),
                 }};

    Submenu view{"View",
                 SubmenuRole::none,
                 {
                     MenuItem::normal("zoom-in", "Zoom In", "CmdOrCtrl+Shift+Equal"),
                     MenuItem::normal("zoom-out", "Zoom Out", "CmdOrCtrl+Minus"),
                     MenuItem::normal("zoom-reset", "Actual Size", "CmdOrCtrl+0"),
                     MenuItem::separator(),
                     MenuItem::normal("reload", "Reload", "CmdOrCtrl+R"),
                 }};

    Submenu go{"Go",
               SubmenuRole::none,
               {
                   MenuItem::normal("go-back", "Back", "CmdOrCtrl+BracketLeft"),
                   MenuItem::normal("go-forward", "Forward", "CmdOrCtrl+BracketRight"),
                   MenuItem::normal("go-home", "Home", "CmdOrCtrl+Shift+H"),
                   MenuItem::separator(),
               }};
    for (auto& item : go_items(go_rows)) go.items.push_back(std::move(item));

    // The window role is passed on to the facility together with the items.
    Submenu window{"Window",
                   SubmenuRole::window,
                   {
                       MenuItem::standard(MenuRole::minimize),
                       MenuItem::standard(MenuRole::zoom),
                       MenuItem::standard(MenuRole::full_screen),
                       MenuItem::separator(),
                       MenuItem::normal("tab-next", "Show Next Tab", "Ctrl+Tab"),
                       MenuItem::normal("tab-previous", "Show Previous Tab", "Ctrl+Shift+Tab"),
                       MenuItem::separator(),
                       MenuItem::normal("show", named("Show {}", name)),
                       MenuItem::standard(MenuRole::bring_all_to_front),
                   }};

    Submenu help{"Help",
                 SubmenuRole::help,
                 {
                     MenuItem::normal("help-docs", named("{} Help", name), "CmdOrCtrl+Shift+Slash"),
                     MenuItem::normal("help-changelog", "What\u2019s New"),
                     MenuItem::normal("help-shortcuts", "Keyboard Shortcuts"),
                     MenuItem::separator(),
                     // A fixed text: the support window is the shell's own, whatever the product is called.
                     MenuItem::normal("support", "Tarnwick Support\u2026"),
                     MenuItem::normal("diagnostics", "Diagnostics\u2026"),
                     MenuItem::normal("copy-diagnostics", "Copy Diagnostics"),
                 }};

    platform::MenuBar bar;
    // The submenus appear on the bar in this order.
    bar.submenus = {std::move(application), std::move(file),   std::move(edit), std::move(view),
                    std::move(go),          std::move(window), std::move(help)};
    // The about panel gets the same resolved name as the menus, and the version exactly as given.
    bar.about_name = name;
    bar.about_version = inputs.version;
    return bar;
}

// Drops standard items whose role the desktop lacks, then any separator that would lead a submenu
// or follow another separator, and finally any trailing separators. For example, [about, sep, hide
// (role missing), sep, quit] becomes [about, sep, quit].
platform::MenuBar for_desktop(platform::MenuBar bar, const std::function<bool(MenuRole)>& has_role) {
    for (auto& submenu : bar.submenus) {
        std::vector<MenuItem> kept;
        for (auto& item : submenu.items) {
            // Only standard items are checked against has_role; normal items are always kept.
            if (item.kind == MenuItem::Kind::standard && !has_role(item.role)) continue;
            const bool separator = item.kind == MenuItem::Kind::separator;
            if (separator && (kept.empty() || kept.back().kind == MenuItem::Kind::separator)) continue;
            kept.push_back(std::move(item));
        }
        while (!kept.empty() && kept.back().kind == MenuItem::Kind::separator) kept.pop_back();
        submenu.items = std::move(kept);
    }
    return bar;
}

std::vector<MenuItem> tray_go_items(std::span<const config::GoDestination> rows) {
    std::vector<MenuItem> items;
    // Uses the fixed order inbox, tasks, comms, whatever the row order. An id absent from the rows
    // is skipped, so the tray may show fewer items, and none of them carries an accelerator.
    for (const std::string_view id : {"go-inbox", "go-tasks", "go-comms"}) {
        const auto row = std::find_if(rows.begin(), rows.end(), [id](const auto& r) { return r.id == id; });
        if (row != rows.end()) items.push_back(MenuItem::normal(std::string(row->id), std::string(row->title)));
    }
    return items;
}

// Each line is the primary modifier, the key, two spaces and a title, and the lines are joined by
// newlines with none at the end. For example, primary "Ctrl+" and a row with accelerator
// "CmdOrCtrl+1" give "Ctrl+1  " followed by that row's display title.
std::string shortcut_summary(const platform::Texts& texts, std::span<const config::GoDestination> rows) {
    const std::string& primary = texts.primary_modifier;
    std::vector<std::string> lines{
        primary + "[  Back",
        primary + "]  Forward",
        primary + texts.shift_modifier + "H  Home",
    };
    for (const auto& row : rows) {
        // Rows without an accelerator have no shortcut to list, so they are left out.
        if (!row.accelerator) continue;
        lines.push_back(primary + std::string(key_of(*row.accelerator)) + "  " + platform::display_title(row.title));
    }
    // Reload and Settings are fixed lines after the rows, matching the R and Comma keys the
    // application menu assigns.
    lines.push_back(primary + "R  Reload");
    lines.push_back(primary + ",  Settings");
    std::string summary;
    for (const auto& line : lines) {
        if (!summary.empty()) summary += '\n';
        summary += line;
    }
    return summary;
}

}  // namespace tarnwick::menu
