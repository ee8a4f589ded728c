// The menu actions' operations for this process: each forwards to the subsystem that carries it
// out (the main window, guarded actions, notifications, updates, support, zoom and print).
#pragma once

#include <memory>

#include "bridge/task_pool.hpp"
#include "menus/menu_actions.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::menu {

// Lives as long as the menus that call it: the process.
std::unique_ptr<MenuOps> app_menu_ops(App& app);

// One zoom step of the window zoom acts on (the focused webview window, else the main window).
void zoom_focused(App& app, native_ui::ZoomDirection direction);

// The menu's Print of the focused window: a document window's print session (which waits for
// its dialog on the pool), the framework print of the main or support window, or a notice. Main
// thread.
void print_focused(App& app, tasks::TaskPool& pool);

}  // namespace tarnwick::menu
