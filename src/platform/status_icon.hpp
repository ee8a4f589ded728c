// The status-bar icon: a named icon with a tooltip and a menu, the user's way back to a hidden
// main window. On Linux it is a StatusNotifier item shown by the desktop's tray host; without a
// host the icon exists but nobody shows it, which the shell must know.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform {

struct StatusMenuItem {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    std::string accelerator;  // "CmdOrCtrl+Q" style; shown where the desktop can show it
    bool checked = false;     // check items only
    friend bool operator==(const StatusMenuItem&, const StatusMenuItem&) = default;
};

class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    // Main thread. Creates the icon once; the handler receives the id of a chosen item on the
    // main thread.
    virtual Result<void> install(const std::string& icon_id, const std::string& tooltip,
                                 const std::vector<StatusMenuItem>& menu,
                                 std::function<void(const std::string& id)> activated) = 0;
    // Main thread. Replaces the menu; the check states are set without reporting any item.
    virtual Result<void> set_menu(const std::vector<StatusMenuItem>& menu) = 0;
    // Whether a tray host shows status-bar icons on this desktop now.
    [[nodiscard]] virtual bool host_present() const = 0;
};

}  // namespace tarnwick::platform
