#include "menus/tray.hpp"

#include <algorithm>

#include "foundation/app.hpp"

namespace tarnwick::tray {

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

bool keep_running(App& app) {
    auto flag = app.state<TrayState>().keep_running.lock();
    return flag.poisoned() ? true : *flag;
}

void load(App& /*app*/) {
    // The status-bar icon lands with its own change; until then keep-running stays on.
}

Result<void> install(App& /*app*/) {
    // The status-bar icon lands with its own change.
    return {};
}

void background_scheduling(App& /*app*/, bool /*keep_running*/) {
    // The desktop schedules a hidden window's web content like any other: nothing to change.
}

}  // namespace tarnwick::tray
