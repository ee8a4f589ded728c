// The status-bar icon as a StatusNotifier item, the form today's Linux trays show: the item
// object on the session bus (its icon, tooltip and "show the menu on a click" flag) and its menu
// over com.canonical.dbusmenu (libdbusmenu-glib), which the tray host draws itself.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/glib_util.hpp"
#include "platform/status_icon.hpp"

typedef struct _DbusmenuServer DbusmenuServer;      // NOLINT: the library's own C declaration
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;  // NOLINT

namespace tarnwick::gtk {

class TrayIndicator final : public platform::StatusIcon {
public:
    // `icon_name` is looked up in the icon theme, extended by `icon_theme_path` (a folder holding
    // hicolor/<size>/apps/<icon_name>.png) when that is not empty.
    TrayIndicator(std::string icon_name, std::string icon_theme_path);
    ~TrayIndicator() override;
    TrayIndicator(const TrayIndicator&) = delete;
    TrayIndicator& operator=(const TrayIndicator&) = delete;

    Result<void> install(const std::string& icon_id, const std::string& tooltip,
                         const std::vector<platform::StatusMenuItem>& menu,
                         std::function<void(const std::string& id)> activated) override;
    Result<void> set_menu(const std::vector<platform::StatusMenuItem>& menu) override;
    [[nodiscard]] bool host_present() const override;

    // The exported menu's root item; null before install.
    [[nodiscard]] DbusmenuMenuitem* menu_for_testing() const { return root_.get(); }
    // The bus name the item is registered under; empty before install.
    [[nodiscard]] const std::string& bus_name_for_testing() const { return bus_name_; }

    // Where chosen items go, and the C entry points of the bus (defined with the implementation).
    struct Dispatch;
    struct Callbacks;

private:
    [[nodiscard]] GVariant* property(const std::string& name) const;
    void register_with_watcher();

    std::string icon_name_;
    std::string icon_theme_path_;
    std::string icon_id_;
    std::string tooltip_;
    std::string bus_name_;
    Owned<GDBusConnection> bus_;
    guint object_id_ = 0;
    guint name_id_ = 0;
    guint watcher_watch_ = 0;
    Owned<DbusmenuServer> server_;
    Owned<DbusmenuMenuitem> root_;
    // Shared with every menu item's handler data, which holds it weakly: a choice arriving after
    // the icon has gone reaches nobody.
    std::shared_ptr<Dispatch> dispatch_;
};

// Whether a tray host shows StatusNotifier items on the session bus now: the watcher
// org.kde.StatusNotifierWatcher answers IsStatusNotifierHostRegistered with true. False without
// a session bus, without a watcher, or when the watcher does not answer within `timeout_ms`.
bool status_notifier_host_present(GDBusConnection* session_bus, int timeout_ms = 500);

// A menu accelerator ("CmdOrCtrl+Q") as a dbusmenu shortcut: the modifier names the protocol
// uses ("Control", "Shift", "Alt", "Super") followed by the key's name ("q"); empty when GTK
// cannot take the text.
std::vector<std::string> dbusmenu_shortcut(const std::string& accelerator);

}  // namespace tarnwick::gtk
