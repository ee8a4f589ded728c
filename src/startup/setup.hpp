// The setup step: refuses a build whose compiled configuration is not the one this shell
// expects, then brings up, in a fixed order, everything the user sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnwick {

class App;

// Runs once, when the loop is ready. The first failing step ends start-up.
Result<void> setup(App& app);

// The start-up checks, pure so they can be tested as tables.
Result<void> check_identity(std::string_view identifier_base, std::string_view channel, std::string_view identifier);
Result<void> check_capabilities(const json::Value& configuration, std::string_view channel);
Result<void> check_windows(const json::Value& configuration);

inline constexpr const char* kIdentityMismatch = "Compiled channel and application identity differ";
inline constexpr const char* kNotInspectable = "Configuration cannot be inspected";
inline constexpr const char* kCapabilityMismatch =
    "Only compiled channel reporting, local support and scoped document printing capabilities may be enabled";
inline constexpr const char* kWindowsDeclared =
    "Windows must be built in code with their policy hooks attached; the configuration may declare none";

// The start-up watchdog's decision after its wait: open the support window when no accepted
// report ever said ready (a poisoned lock counts as not ready) and the main window exists and
// is visible. `visible` is none when there is no main window.
bool startup_watchdog_opens_support(bool lock_poisoned, bool ever_ready, const std::optional<Result<bool>>& visible);

inline constexpr int kStartupWatchdogSeconds = 20;

// The main window's title.
std::string window_title();

}  // namespace tarnwick
