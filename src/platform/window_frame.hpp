// The main window's frame as the window chrome and the saved geometry need it: zoom, drag, the
// title-bar style and its buttons, position and size, and the monitors it can go on.
// Main thread only, like platform::Window. Positions and sizes are physical pixels unless a
// name says logical.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform {

enum class TitleBarStyle { standard, overlay };

struct FramePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const FramePoint&, const FramePoint&) = default;
};

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct MonitorArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;  // physical pixels per logical unit
};

// The title-bar buttons as they stand: the close button's height and the distance between the
// close and minimise buttons' left edges.
struct ButtonMetrics {
    double close_height = 0;
    double spacing = 0;
};

// Where the buttons go: their left edges and common top edge inside a band of the given height
// at the top of the window.
struct ButtonFrames {
    double band_height = 0;
    double close_x = 0;
    double minimize_x = 0;
    double zoom_x = 0;
    double y = 0;
};

class WindowFrame {
public:
    virtual ~WindowFrame() = default;

    [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> minimize() = 0;
    // Starts a move of the window driven by the pointer, as a press on a title bar would.
    virtual Result<void> start_drag() = 0;

    // Overlay: the title bar is transparent and the web content extends under it.
    virtual Result<void> set_title_bar(TitleBarStyle style) = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    [[nodiscard]] virtual Result<ButtonMetrics> button_metrics() const = 0;
    virtual Result<void> place_buttons(const ButtonFrames& frames) = 0;

    [[nodiscard]] virtual Result<FramePoint> outer_position() const = 0;
    [[nodiscard]] virtual Result<FrameSize> inner_size() const = 0;
    // In the desktop's order; the first is the primary one where the desktop has one.
    [[nodiscard]] virtual Result<std::vector<MonitorArea>> monitors() const = 0;
    virtual Result<void> set_min_inner_size(double logical_width, double logical_height) = 0;
    virtual Result<void> set_inner_size(FrameSize size) = 0;
    virtual Result<void> set_outer_position(FramePoint position) = 0;
};

}  // namespace tarnwick::platform
