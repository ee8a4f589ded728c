// The main window's saved geometry: the file format, where a saved window goes on the monitors
// connected now, and what the main window's events turn into. No window is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/window_frame.hpp"

namespace tarnwick::window_state {

inline constexpr std::string_view kFileName = "window.json";
inline constexpr std::string_view kPendingFileName = "window.pending.json";
inline constexpr std::size_t kMaxFileBytes = 512;

// Smallest restored size, physical pixels.
inline constexpr std::uint32_t kMinWidth = 440;
inline constexpr std::uint32_t kMinHeight = 360;
// Cap of the restored minimum window size, logical units.
inline constexpr double kMinSizeCapWidth = 900;
inline constexpr double kMinSizeCapHeight = 600;

// Outer top-left corner and inner (content) size, physical pixels.
struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// A monitor's work area (physical pixels) and scale.
using Monitor = platform::MonitorArea;

// {"x":..,"y":..,"width":..,"height":..}, compact, members in that order.
std::string write(const Geometry& geometry);

// The strict reader: an object with exactly the four members (any order, each once, integers in
// range) or an array of the four values in the order x, y, width, height; white space only
// around it. The caller has already refused files larger than kMaxFileBytes.
Result<Geometry> read(std::string_view text);

// The first monitor whose work area holds the point (edges on the right and bottom belong to the
// next area), else the first monitor; none for an empty list.
std::optional<std::size_t> choose_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y);

// The geometry moved and resized to fit the work area, each axis on its own.
Geometry clamp(const Geometry& geometry, const Monitor& work_area);

// The minimum window size, logical units, for a window restored onto the monitor.
struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
LogicalSize minimum_size(const Monitor& monitor);

// Everything restore sets on the window, in the order it sets it.
struct Placement {
    LogicalSize minimum;
    Geometry geometry;  // inner size and outer position, physical pixels
    friend bool operator==(const Placement&, const Placement&) = default;
};
// For a saved file's text and the monitors connected now; none when the file does not read or
// there is no monitor (the window then stays as built).
std::optional<Placement> plan_restore(std::string_view saved, const std::vector<Monitor>& monitors);

// ---- The main window's events ----------------------------------------------------------------

enum class WindowEvent { close_requested, resized, focus_changed, other };

enum class WindowReaction {
    nothing,
    hide_to_background,  // keep running: save the geometry and hide (the close is prevented)
    minimize,            // keep running, but no tray to come back through: minimise instead
    request_quit,        // the guarded quit; the window stays when the page refuses
    place_buttons,       // the overlay title bar is on: put its buttons back in place
};

// What the main window's event turns into. A close is always prevented by the caller; the
// reaction says what happens instead. Without a status-bar host a hidden window could only be
// reached by launching the program again, so keep-running minimises there.
WindowReaction main_window_event(WindowEvent event, bool keep_running, bool tray_host, bool overlay_on);

}  // namespace tarnwick::window_state
