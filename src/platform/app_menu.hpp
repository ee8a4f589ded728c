// The application's menu bar as the portable shell describes it, and the facility that puts it
// on screen. The description is plain data: what each item is, not how the desktop draws it.
// Items that do something carry a text id; activating one hands that id to the handler given
// with the bar. Standard items (the desktop's own About, Edit and Window items) carry no id and
// never reach the handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform {

// The desktop's predefined items. A desktop that has no equivalent for a role leaves its items
// out (AppMenu::has_role).
enum class MenuRole : std::uint8_t {
    about,
    hide,
    hide_others,
    show_all,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    minimize,
    zoom,
    full_screen,
    bring_all_to_front,
};

struct MenuItem {
    enum class Kind : std::uint8_t { normal, standard, separator };

    Kind kind = Kind::separator;
    std::string id;     // normal items only
    std::string title;  // normal items; for a standard item, empty means the desktop's own title
    bool enabled = true;
    // Modifiers and a key joined by "+": "CmdOrCtrl" (Control here), "Ctrl", "Shift", "Alt"; keys
    // are digits, capital letters and "Comma", "Equal", "Minus", "BracketLeft", "BracketRight",
    // "Slash", "Tab".
    std::optional<std::string> accelerator;
    MenuRole role = MenuRole::about;  // standard items only

    static MenuItem normal(std::string id, std::string title, std::optional<std::string> accelerator = std::nullopt,
                           bool enabled = true);
    static MenuItem standard(MenuRole role, std::string title = {});
    static MenuItem separator();

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The Window and Help submenus are the desktop's window list and help menu where it has them.
enum class SubmenuRole : std::uint8_t { none, window, help };

struct Submenu {
    std::string title;
    SubmenuRole role = SubmenuRole::none;
    std::vector<MenuItem> items;

    friend bool operator==(const Submenu&, const Submenu&) = default;
};

struct MenuBar {
    std::vector<Submenu> submenus;
    // What the standard About item shows: the application's name and version, nothing else.
    std::string about_name;
    std::string about_version;

    friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

// A title as people read it: "&&" is how a title writes one "&".
std::string display_title(std::string_view title);

// A title for a toolkit that reads "_" as the mark of a mnemonic (GTK): the display title with
// every "_" doubled, so it shows literally and the title has no mnemonic.
std::string mnemonic_label(std::string_view title);

class AppMenu {
public:
    virtual ~AppMenu() = default;

    // Whether the desktop has an equivalent of the standard item.
    [[nodiscard]] virtual bool has_role(MenuRole role) const = 0;

    // Main thread. Makes the bar the application's menu bar; the handler runs on the main
    // thread with the id of each activated normal item. Everything is checked before anything
    // changes: an item, an accelerator or a submenu the desktop cannot take fails the whole
    // bar, and nothing of it is installed.
    virtual Result<void> install(const MenuBar& bar, std::function<void(const std::string& id)> activated) = 0;
};

}  // namespace tarnwick::platform
