/*
 * Reads and writes the main window's saved geometry and plans its restore. read accepts only exact
 * shapes of range-checked integers. plan_restore picks a monitor from the saved top-left corner,
 * clamps size and position into that monitor's work area, and takes a minimum size from its scale.
 * main_window_event maps window events to reactions. Nothing here holds state or touches a window.
 */
#include "windows/model/geometry.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/json.hpp"

namespace tarnwick::window_state {

namespace {

// Every rejection uses this one text, so the caller cannot tell which check failed.
constexpr std::string_view kRejected = "The saved window geometry is not valid.";

// A JSON integer inside [low, high]; fractions ("1.0") and other types are refused.
std::optional<std::int64_t> integer_in(const json::Value& value, std::int64_t low, std::int64_t high) {
    std::int64_t number = 0;
    // The unsigned branch comes first, and values above the int64 maximum are refused before the
    // cast. Floating-point numbers fail both branches.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        number = static_cast<std::int64_t>(raw);
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    // A width of -1 fails the lower bound of 0, and an x of 2147483648 fails kIntMax.
    if (number < low || number > high) return std::nullopt;
    return number;
}

// These bounds are the ranges of Geometry's field types, so the casts in from_values never leave
// their range.
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUintMax = std::numeric_limits<std::uint32_t>::max();

Result<Geometry> from_values(const std::array<const json::Value*, 4>& values) {
    const auto x = integer_in(*values[0], kIntMin, kIntMax);
    const auto y = integer_in(*values[1], kIntMin, kIntMax);
    const auto width = integer_in(*values[2], 0, kUintMax);
    const auto height = integer_in(*values[3], 0, kUintMax);
    // One bad field rejects the whole geometry.
    if (!x || !y || !width || !height) return fail(std::string(kRejected));
    return Geometry{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y), static_cast<std::uint32_t>(*width),
                    static_cast<std::uint32_t>(*height)};
}

// One axis of clamp(): size first, then the position within [start, start + area - size].
void clamp_axis(std::int32_t& position, std::uint32_t& size, std::int32_t start, std::uint32_t area,
                std::uint32_t minimum) {
    // The size is raised to the minimum first and then capped at the area, so a small area wins:
    // with an area of 400, a minimum of 440 and a saved width of 300, the width becomes 400.
    size = std::min(area, std::max(size, minimum));
    const std::int64_t low = start;
    // The sum is done in 64 bits, so start + area cannot overflow. For start 0, area 1920 and size
    // 1000, the upper bound is 920: a position of 1500 moves to 920, and -50 moves to 0.
    const std::int64_t high = std::min<std::int64_t>(kIntMax, low + static_cast<std::int64_t>(area) - size);
    position = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, low, std::max(low, high)));
}

// The test is half-open: with left 0 and width 1920, x 1919 is held and x 1920 is not.
bool holds(const Monitor& area, std::int32_t x, std::int32_t y) {
    const std::int64_t left = area.left;
    const std::int64_t top = area.top;
    return left <= x && x < left + area.width && top <= y && y < top + area.height;
}

}  // namespace

// The members are written in decimal in a fixed order, and read accepts the result back as the
// same Geometry.
std::string write(const Geometry& geometry) {
    return "{\"x\":" + std::to_string(geometry.x) + ",\"y\":" + std::to_string(geometry.y) +
           ",\"width\":" + std::to_string(geometry.width) + ",\"height\":" + std::to_string(geometry.height) + "}";
}

Result<Geometry> read(std::string_view text) {
    // The strict parser already refuses a repeated member and anything after the value.
    const auto value = json::parse_strict(text);
    if (!value) return fail(std::string(kRejected));
    if (value->is_array()) {
        // An array must hold exactly four values.
        if (value->size() != 4) return fail(std::string(kRejected));
        return from_values({&(*value)[0], &(*value)[1], &(*value)[2], &(*value)[3]});
    }
    // Four members plus all four keys present rules out both extra and missing members.
    if (!value->is_object() || value->size() != 4) return fail(std::string(kRejected));
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!value->contains(key)) return fail(std::string(kRejected));
    }
    return from_values({&value->at("x"), &value->at("y"), &value->at("width"), &value->at("height")});
}

std::optional<std::size_t> choose_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
    if (monitors.empty()) return std::nullopt;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (holds(monitors[i], x, y)) return i;
    }
    // A corner on no connected monitor, such as one saved on a monitor since unplugged, falls back
    // to the first monitor.
    return 0;
}

Geometry clamp(const Geometry& geometry, const Monitor& work_area) {
    Geometry clamped = geometry;
    clamp_axis(clamped.x, clamped.width, work_area.left, work_area.width, kMinWidth);
    clamp_axis(clamped.y, clamped.height, work_area.top, work_area.height, kMinHeight);
    return clamped;
}

LogicalSize minimum_size(const Monitor& monitor) {
    // A scale that is not a positive number would make the division meaningless: take it as 1.
    const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
    // Width 2560 at scale 2 gives 1280, capped to 900. Height 1440 gives 720, capped to 600.
    return {std::min(kMinSizeCapWidth, monitor.width / scale), std::min(kMinSizeCapHeight, monitor.height / scale)};
}

std::optional<Placement> plan_restore(std::string_view saved, const std::vector<Monitor>& monitors) {
    // The size limit is checked before parsing, which is read's precondition.
    if (saved.size() > kMaxFileBytes) return std::nullopt;
    const auto geometry = read(saved);
    if (!geometry) return std::nullopt;
    const auto chosen = choose_monitor(monitors, geometry->x, geometry->y);
    if (!chosen) return std::nullopt;
    const Monitor& monitor = monitors[*chosen];
    // The minimum size and the clamped geometry both come from the same chosen monitor.
    return Placement{minimum_size(monitor), clamp(*geometry, monitor)};
}

WindowReaction main_window_event(WindowEvent event, bool keep_running, bool tray_host, bool overlay_on) {
    switch (event) {
        case WindowEvent::close_requested:
            // Without keep_running the close becomes a quit request, whether or not there is a
            // tray host.
            if (!keep_running) return WindowReaction::request_quit;
            return tray_host ? WindowReaction::hide_to_background : WindowReaction::minimize;
        case WindowEvent::resized:
        case WindowEvent::focus_changed:
            return overlay_on ? WindowReaction::place_buttons : WindowReaction::nothing;
        // other falls through to nothing.
        case WindowEvent::other:
            break;
    }
    return WindowReaction::nothing;
}

}  // namespace tarnwick::window_state
