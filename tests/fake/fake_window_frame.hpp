// A window frame that records what the shell asks of it and can refuse any of it.
#pragma once

#include <string>
#include <vector>

#include "platform/window_frame.hpp"

namespace tarnwick::fake {

class FakeWindowFrame : public platform::WindowFrame {
public:
    [[nodiscard]] Result<bool> is_maximized() const override;
    Result<void> maximize() override;
    Result<void> unmaximize() override;
    Result<void> minimize() override;
    Result<void> start_drag() override;
    Result<void> set_title_bar(platform::TitleBarStyle style) override;
    Result<void> set_title(const std::string& text) override;
    [[nodiscard]] Result<platform::ButtonMetrics> button_metrics() const override;
    Result<void> place_buttons(const platform::ButtonFrames& frames) override;
    [[nodiscard]] Result<platform::FramePoint> outer_position() const override;
    [[nodiscard]] Result<platform::FrameSize> inner_size() const override;
    [[nodiscard]] Result<std::vector<platform::MonitorArea>> monitors() const override;
    Result<void> set_min_inner_size(double logical_width, double logical_height) override;
    Result<void> set_inner_size(platform::FrameSize size) override;
    Result<void> set_outer_position(platform::FramePoint point) override;

    // State the shell reads and changes.
    bool maximized = false;
    bool minimized = false;
    platform::TitleBarStyle style = platform::TitleBarStyle::standard;
    std::string title = "Tarnwick";
    platform::ButtonMetrics metrics{14, 20};
    std::vector<platform::ButtonFrames> placements;
    platform::FramePoint position{100, 80};
    platform::FrameSize size{1280, 800};
    std::vector<platform::MonitorArea> screens{{0, 0, 1920, 1050, 1.0}};
    double min_width = 0;
    double min_height = 0;
    // Every operation asked for, by name, in order ("maximize", "title-bar", "min-size", ...).
    std::vector<std::string> calls;

    // Failure injection: operations named here answer an error (and change nothing).
    std::vector<std::string> refuse;

private:
    [[nodiscard]] bool refused(const std::string& name) const;
    Result<void> record(const std::string& name);
};

}  // namespace tarnwick::fake
