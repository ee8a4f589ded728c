// What the page bridge needs from the features that sit above it (window geometry, window
// chrome, desktop updates). The bridge may not include them, so start-up hands them in here
// once, before the loop runs, and the guarded actions and the page-load hook call through.
//
// Every hook takes the application handle as an argument instead of capturing one, so the table
// holds no state of its own and one process-wide table serves every shell a process builds
// (tests build many).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick {
class App;

// An install that started and then failed, with the sentence the user is told; main thread.
using InstallFailed = std::function<void(App&, std::string)>;

struct BridgeHooks {
    // Saves the main window's geometry; before an approved quit or install. Main thread.
    std::function<void(App&)> save_geometry;
    // Starts the install of the verified desktop update, which restarts on success; fails at
    // once with the sentence the user is told, or later (the archive is unpacked off the main
    // thread) through the callback, on the main thread. Main thread.
    std::function<Result<void>(App&, InstallFailed)> install_update;
    // Ends the overlay title bar; first of the clean-ups when a new application page starts.
    // Main thread.
    std::function<void(App&)> end_overlay;
    // Cancels the running download, then asks for the guarded action again once it has ended.
    // Main thread.
    std::function<void(App&, lifecycle::Action)> cancel_download;
};

// The answer of install_update while nothing was wired: only a shell that skipped start-up gets it.
inline constexpr std::string_view kInstallNotWired = "Desktop updates are not available in this process";

// Replaces the table. Start-up calls it before the loop runs; any thread may read it afterwards.
void set_bridge_hooks(BridgeHooks hooks);

// Calls through the table; an empty hook does nothing (install_update: fails with
// kInstallNotWired).
void save_geometry(App& app);
Result<void> install_update(App& app, InstallFailed failed);
void end_overlay(App& app);
void cancel_download(App& app, lifecycle::Action resume);

}  // namespace tarnwick
