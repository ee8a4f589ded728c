// The status-bar icon as a StatusNotifier item (libayatana-appindicator3), the form today's
// Linux trays show. Such items report no clicks, only menu choices, so the menu is the whole
// interface.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status_icon.hpp"

typedef struct _AppIndicator AppIndicator;  // NOLINT: the library's own C declaration
typedef struct _GtkMenu GtkMenu;            // NOLINT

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

    // The menu the icon shows now; null before install.
    [[nodiscard]] GtkMenu* menu_for_testing() const { return menu_; }

    // Where chosen items go (defined with the implementation).
    struct Dispatch;

private:
    std::string icon_name_;
    std::string icon_theme_path_;
    AppIndicator* indicator_ = nullptr;
    GtkMenu* menu_ = nullptr;  // owned by the indicator
    // Shared with every menu item's handler data, which holds it weakly: a choice arriving after
    // the icon has gone reaches nobody.
    std::shared_ptr<Dispatch> dispatch_;
};

// Whether a tray host shows StatusNotifier items on the session bus now: the watcher
// org.kde.StatusNotifierWatcher answers IsStatusNotifierHostRegistered with true. False without
// a session bus, without a watcher, or when the watcher does not answer within `timeout_ms`.
bool status_notifier_host_present(GDBusConnection* session_bus, int timeout_ms = 500);

}  // namespace tarnwick::gtk
