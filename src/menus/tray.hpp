// The status-bar icon, the keep-running preference and the hidden start.
#pragma once

#include <string>
#include <vector>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::tray {

struct TrayState {
    GuardedMutex<bool> keep_running{true};
};

// True when the process was started with "--hidden" (launch at login passes it).
bool started_hidden(const std::vector<std::string>& args);

// The keep-running flag; a poisoned lock reads as on.
bool keep_running(App& app);

// Reads the stored keep-running preference. Does nothing until the status-bar icon is built.
void load(App& app);
// Installs the status-bar icon. Succeeds without an icon until the status-bar icon is built.
Result<void> install(App& app);
// Background scheduling for the keep-running choice: no Linux equivalent, nothing to do.
void background_scheduling(App& app, bool keep_running);

}  // namespace tarnwick::tray
