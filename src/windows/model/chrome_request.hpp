// What the page may ask of the main window's frame through "window_chrome", and the decisions
// around the overlay title bar, free of any window so they can be judged on their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnwick::chrome {

inline constexpr std::string_view kRestricted = "Window chrome is restricted to the compiled main document";
inline constexpr std::string_view kSenderUrlUnavailable = "Sender URL unavailable";
inline constexpr std::string_view kTooLarge = "Window chrome payload exceeds limit";
inline constexpr std::string_view kSchemaRejected = "Window chrome schema rejected";
inline constexpr std::string_view kNoMainWindow = "Main window unavailable";
inline constexpr std::string_view kNotMoved = "The window could not be moved";
inline constexpr std::string_view kNotZoomed = "The window could not be zoomed";

// Longest argument accepted, counted as compact JSON.
inline constexpr std::size_t kMaxArgumentBytes = 128;

// The main window's standard title, given back when the overlay ends.
inline constexpr std::string_view kStandardTitle = "Tarnwick";

enum class ChromeAction { drag, zoom, overlay, standard };

// The action's name as the page writes it.
std::string_view name(ChromeAction action);

// An action: its exact lower-case name as a JSON string, or an object whose only key is that name
// with the value null.
Result<ChromeAction> read_action(const json::Value& value);

// The command's argument: {"action": <action>} with no other key, or [<action>].
struct ChromeRequest {
    ChromeAction action = ChromeAction::drag;

    static Result<ChromeRequest> read(const json::Value& value);
    // The object form with the action as a string: reads back as the same request.
    [[nodiscard]] json::Value to_json() const;
    friend bool operator==(const ChromeRequest&, const ChromeRequest&) = default;
};

// Checks 1 to 6 of the command, in their order, for a call from the window `label` whose
// document is at `sender_url` (none when it could not be read). The action, or the text the
// page's promise is rejected with.
Result<ChromeAction> admit(std::string_view label, const std::optional<std::string>& sender_url,
                           const json::Value& argument, std::string_view app_origin);

// ---- The overlay flag ------------------------------------------------------------------------

// What switching the overlay asks of the main window.
struct OverlaySwitch {
    bool overlay = false;        // the title-bar style to set
    std::string title;           // the title to set: empty under the overlay, else kStandardTitle
    bool place_buttons = false;  // schedule the button placement (switching on only)
};

// Stores the new flag and says what to send to the window; nothing when the flag already had
// that value (no second placement is scheduled) or the lock is poisoned.
std::optional<OverlaySwitch> swap_overlay(GuardedMutex<bool>& overlay, bool on);

// The flag; a poisoned lock answers off.
bool overlay_on(GuardedMutex<bool>& overlay);

// When the buttons are placed after the overlay goes on: the first delay, then the second one
// measured from the first placement.
inline constexpr std::chrono::milliseconds kFirstPlacement{30};
inline constexpr std::chrono::milliseconds kSecondPlacement{200};

// ---- Button placement under the overlay ------------------------------------------------------

inline constexpr double kBandHeight = 46;
inline constexpr double kCloseInset = 18;

struct ButtonPlacement {
    double band_height = kBandHeight;
    double close_x = 0;
    double minimize_x = 0;
    double zoom_x = 0;
    double y = 0;
    friend bool operator==(const ButtonPlacement&, const ButtonPlacement&) = default;
};

// The three buttons' origins in the top band, from the spacing between the close and minimise
// buttons and the close button's height, both read before anything moves.
ButtonPlacement place_buttons(double spacing, double close_height);

// The band's vertical origin in a window of the given height whose y axis points up.
double band_origin_y(double window_height);

}  // namespace tarnwick::chrome
