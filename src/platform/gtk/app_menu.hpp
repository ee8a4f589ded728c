// The application menu on GTK: a GMenu menu bar on the GtkApplication, each normal item an
// application action ("app.<id>") with its accelerator, each standard item an action of our own
// that does what the desktop's item would (About box, editing commands on the focused webview,
// window management) with the desktop's usual key. GTK has no equivalent of hiding an
// application, so Hide, Hide Others and Show All are not offered.
//
// The editing keys (Ctrl+C, Ctrl+Z, ...) go to the focused page first, as in a browser: a page
// that handles one itself (an editor with its own undo) keeps it, and the engine does copy and
// paste in the page natively. Only a key the page leaves unhandled comes back and fires the
// menu item.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_menu.hpp"
#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

class GtkAppMenu final : public platform::AppMenu {
public:
    explicit GtkAppMenu(GtkApplication* app);
    ~GtkAppMenu() override;
    GtkAppMenu(const GtkAppMenu&) = delete;
    GtkAppMenu& operator=(const GtkAppMenu&) = delete;

    [[nodiscard]] bool has_role(platform::MenuRole role) const override;
    Result<void> install(const platform::MenuBar& bar, std::function<void(const std::string& id)> activated) override;

    // The application actions the installed bar added, for tests.
    [[nodiscard]] const std::vector<std::string>& actions_for_testing() const { return actions_; }

private:
    void remove_actions();

    Owned<GtkApplication> app_;
    std::vector<std::string> actions_;  // names without the "app." prefix
    // The keys of the Edit items. Every window of the application hands them to its focused
    // webview before the menu sees them; shared with those windows' key handlers.
    std::shared_ptr<std::vector<KeyCombination>> editing_keys_ = std::make_shared<std::vector<KeyCombination>>();
    gulong window_added_ = 0;
};

// The desktop's own title of a standard item.
const char* standard_title(platform::MenuRole role);

}  // namespace tarnwick::gtk
