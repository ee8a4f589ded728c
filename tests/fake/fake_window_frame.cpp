/*
 * Records each frame operation by name and applies its change to the public state fields, unless
 * the test listed that name in refuse, in which case the operation answers an error and changes
 * nothing. Setters go through record; getters only check refusal and log nothing.
 */
#include "fake/fake_window_frame.hpp"

#include <algorithm>

namespace tarnwick::fake {

bool FakeWindowFrame::refused(const std::string& name) const {
    return std::find(refuse.begin(), refuse.end(), name) != refuse.end();
}

Result<void> FakeWindowFrame::record(const std::string& name) {
    // Logged before the refusal check, so calls also lists the refused attempts.
    calls.push_back(name);
    if (refused(name)) return fail("The window refused " + name + ".");
    return {};
}

Result<bool> FakeWindowFrame::is_maximized() const {
    if (refused("is-maximized")) return fail("The window state is unknown.");
    return maximized;
}

Result<void> FakeWindowFrame::maximize() {
    // State changes only when record succeeded, so a refused maximize leaves maximized as it was.
    auto done = record("maximize");
    if (done) maximized = true;
    return done;
}

Result<void> FakeWindowFrame::unmaximize() {
    auto done = record("unmaximize");
    if (done) maximized = false;
    return done;
}

Result<void> FakeWindowFrame::minimize() {
    auto done = record("minimize");
    if (done) minimized = true;
    return done;
}

Result<void> FakeWindowFrame::start_drag() { return record("drag"); }

Result<void> FakeWindowFrame::set_title_bar(platform::TitleBarStyle wanted) {
    auto done = record("title-bar");
    if (done) style = wanted;
    return done;
}

Result<void> FakeWindowFrame::set_title(const std::string& text) {
    auto done = record("title");
    if (done) title = text;
    return done;
}

Result<platform::ButtonMetrics> FakeWindowFrame::button_metrics() const {
    if (refused("button-metrics")) return fail("The title-bar buttons are missing.");
    return metrics;
}

Result<void> FakeWindowFrame::place_buttons(const platform::ButtonFrames& frames) {
    auto done = record("place-buttons");
    // Appended rather than replaced, so a test sees every successful placement in order.
    if (done) placements.push_back(frames);
    return done;
}

Result<platform::FramePoint> FakeWindowFrame::outer_position() const {
    // The name "position" is also the setter's, so one refuse entry fails both reading and moving
    // the window.
    if (refused("position")) return fail("The window position is unknown.");
    return position;
}

Result<platform::FrameSize> FakeWindowFrame::inner_size() const {
    // Likewise, "size" covers both reading and setting the inner size.
    if (refused("size")) return fail("The window size is unknown.");
    return size;
}

Result<std::vector<platform::MonitorArea>> FakeWindowFrame::monitors() const {
    if (refused("monitors")) return fail("The monitors are unknown.");
    return screens;
}

Result<void> FakeWindowFrame::set_min_inner_size(double logical_width, double logical_height) {
    // Both logical dimensions are stored together or not at all.
    auto done = record("min-size");
    if (done) {
        min_width = logical_width;
        min_height = logical_height;
    }
    return done;
}

Result<void> FakeWindowFrame::set_inner_size(platform::FrameSize wanted) {
    auto done = record("size");
    if (done) size = wanted;
    return done;
}

Result<void> FakeWindowFrame::set_outer_position(platform::FramePoint wanted) {
    auto done = record("position");
    if (done) position = wanted;
    return done;
}

}  // namespace tarnwick::fake
