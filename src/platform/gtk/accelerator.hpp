// Key combinations as GTK writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::gtk {

// The GTK accelerator for a menu item's accelerator text ("CmdOrCtrl+Shift+Equal" ->
// "<Primary><Shift>equal"); empty when the text is not one GTK can take.
std::optional<std::string> gtk_accelerator(std::string_view text);

}  // namespace tarnwick::gtk
