// Bringing the main window forward: wanted by a second launch, the loop's reopen event, the
// status-bar menu and an incoming call's notification, so it sits below all of them.
#pragma once

namespace tarnwick {
class App;

// Brings the main window forward: taskbar entry visible, shown, unminimised, focused. Any
// thread: it only posts to the loop.
void show(App& app);

}  // namespace tarnwick
