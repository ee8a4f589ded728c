// The decisions behind the menu actions that act on a window rather than on the hosted
// application's routes: zoom, menu print and account settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"

namespace tarnwick::native_ui {

// ---- Zoom -----------------------------------------------------------------------------------

enum class ZoomDirection : std::uint8_t { in, out, reset };

inline constexpr std::uint16_t kActualSize = 100;
inline constexpr std::uint16_t kMinZoom = 50;
inline constexpr std::uint16_t kMaxZoom = 200;
inline constexpr std::uint16_t kZoomStep = 10;

// The percent after one step from `current`: in and out move by 10 within 50 to 200, reset
// gives 100.
std::uint16_t zoom_step(std::uint16_t current, ZoomDirection direction);

// Window label -> zoom percent; a window without an entry is at 100.
using ZoomLevels = std::map<std::string, std::uint16_t, std::less<>>;

// One zoom step of the window: computes the new percent and hands it to `apply` as a factor
// (1.1 for 110); only when apply accepts is the percent stored. Nothing happens while the lock
// is poisoned. True when the window's zoom changed.
template <class Apply>
bool zoom(GuardedMutex<ZoomLevels>& levels, std::string_view label, ZoomDirection direction, Apply&& apply) {
    auto held = levels.lock();
    if (held.poisoned()) return false;
    const auto found = held->find(label);
    const std::uint16_t current = found == held->end() ? kActualSize : found->second;
    const std::uint16_t next = zoom_step(current, direction);
    if (!apply(static_cast<double>(next) / 100.0)) return false;
    (*held)[std::string(label)] = next;
    return true;
}

// The stored percent of the window's label (100 without an entry or while the lock is
// poisoned). A window that opens again under a label is shown at it, so that what the page
// shows and where the next step starts from agree.
std::uint16_t zoom_percent(GuardedMutex<ZoomLevels>& levels, std::string_view label);

// ---- Target window --------------------------------------------------------------------------

struct WindowFocus {
    std::string label;
    bool focused = false;
};

// The window zoom and print act on: the first webview window with keyboard focus, else "main"
// when it exists, else none.
std::optional<std::string> target_window(std::span<const WindowFocus> windows);

// ---- Menu print -----------------------------------------------------------------------------

enum class PrintPlan : std::uint8_t {
    nothing,       // no target window
    finish_first,  // a native print session is open: kFinishPrintFirst
    own_document,  // a generated-document window: the shell's own print flow
    framework,     // the main or support window: the webview's print
};

inline constexpr std::string_view kFinishPrintFirst = "Finish the current print dialog first.";
inline constexpr std::string_view kPrintRefused =
    "The native print dialog could not be opened. Use the application's download action or your browser.";

PrintPlan print_plan(const std::optional<std::string>& target, bool print_session_open);

// ---- Account settings -----------------------------------------------------------------------

enum class SettingsPlan : std::uint8_t {
    nothing,        // no main window
    comms_event,    // bring the main window forward, then run the account-settings script
    go_settings,    // ask the page to go to "/dashboard/settings"
    sign_in_first,  // kSignInFirst
};

inline constexpr std::string_view kSettingsScriptFailed =
    "Account settings could not be shown. Use the account menu in Tarnwick.";
inline constexpr std::string_view kSignInFirst = "Sign in to Tarnwick before opening settings.";

// The main window's URL decides: on the compiled origin at exactly "/comms" or "/comms/" the
// page opens its own account settings; on a primary document the page is asked to navigate;
// anywhere else, or when the URL cannot be read, the user is asked to sign in first.
SettingsPlan settings_plan(bool main_window, const std::optional<std::string>& url, std::string_view origin);

}  // namespace tarnwick::native_ui
