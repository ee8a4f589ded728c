/*
 * Connects the window-chrome requests and the title-bar overlay to the application's main window.
 * The App overloads only fetch the shared ChromeState, the desktop and the main frame, then
 * forward to the overloads that take them directly. Switching the overlay changes the title-bar
 * style and the title, then places the window buttons on main-loop timers. These timers hold the
 * frame weakly, so a closed window or an ended overlay stops them. Both entry points must run on
 * the main thread.
 */
#include "windows/chrome.hpp"

#include "core/thread_check.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"

namespace tarnwick::chrome {

FramePtr main_frame(App& app) {
    // Null when no window carries the main label; the forwarding overloads pass that null on.
    const auto main = app.window(platform::kMainWindowLabel);
    return main ? main->frame() : nullptr;
}

void set_overlay(App& app, bool on) { set_overlay(app.state<ChromeState>(), app.desktop(), main_frame(app), on); }

Result<void> window_chrome(App& app, platform::Window& sender, const invoke::Body& body) {
    return window_chrome(app.state<ChromeState>(), app.desktop(), sender, body, main_frame(app));
}

bool overlay_active(ChromeState& state) { return overlay_on(state.overlay); }

namespace {

// False when there is nothing to place any more: the frame has gone, or the overlay ended,
// while the step waited.
bool placement_step(ChromeState& state, const std::weak_ptr<platform::WindowFrame>& weak) {
    const auto frame = weak.lock();
    if (!frame || !overlay_active(state)) return false;
    const auto metrics = frame->button_metrics();
    // Metrics not known yet still count as "keep going", so set_overlay schedules its second
    // placement anyway.
    if (!metrics) return true;
    const ButtonPlacement placed = place_buttons(metrics->spacing, metrics->close_height);
    static_cast<void>(
        frame->place_buttons({placed.band_height, placed.close_x, placed.minimize_x, placed.zoom_x, placed.y}));
    return true;
}

}  // namespace

void place_traffic_lights(ChromeState& state, platform::Desktop& desktop, const FramePtr& main) {
    std::weak_ptr<platform::WindowFrame> weak = main;
    // One placement only, with no second pass, unlike the one set_overlay schedules.
    static_cast<void>(desktop.post([&state, weak] { static_cast<void>(placement_step(state, weak)); }));
}

void set_overlay(ChromeState& state, platform::Desktop& desktop, const FramePtr& main, bool on) {
    check_main_thread(desktop.is_main_thread());
    // The overlay state is swapped even when there is no main frame; an empty change leaves the
    // window untouched.
    const auto change = swap_overlay(state.overlay, on);
    if (!change || !main) return;
    static_cast<void>(
        main->set_title_bar(change->overlay ? platform::TitleBarStyle::overlay : platform::TitleBarStyle::standard));
    static_cast<void>(main->set_title(change->title));
    if (!change->place_buttons) return;
    // Main-loop timers rather than a sleeping thread: the window settles its title bar within a
    // frame or two, and the second placement catches a late relayout.
    std::weak_ptr<platform::WindowFrame> weak = main;
    // The second placement is scheduled only while the first step reports the frame alive and the
    // overlay on.
    static_cast<void>(desktop.post_delayed(kFirstPlacement, [&state, &desktop, weak] {
        if (!placement_step(state, weak)) return;
        static_cast<void>(
            desktop.post_delayed(kSecondPlacement, [&state, weak] { static_cast<void>(placement_step(state, weak)); }));
    }));
}

Result<void> window_chrome(ChromeState& state, platform::Desktop& desktop, platform::Window& sender,
                           const invoke::Body& body, const FramePtr& main) {
    check_main_thread(desktop.is_main_thread());
    const platform::WebView* view = sender.webview();
    std::optional<std::string> url;
    // A sender without a webview reaches admission with no URL.
    if (view != nullptr) url = view->url();
    const auto action = admit(sender.label(), url, body, config::app_origin().text());
    // Admission's refusal is returned as its own sentence, before the main window is even looked
    // at.
    if (!action) return fail(action.error());
    if (!main) return fail(std::string(kNoMainWindow));
    switch (*action) {
        case ChromeAction::drag:
            if (!main->start_drag()) return fail(std::string(kNotMoved));
            return {};
        case ChromeAction::zoom: {
            // An unknown maximize state counts as not maximized, so zoom then maximizes.
            const bool maximized = main->is_maximized().value_or(false);
            if (!(maximized ? main->unmaximize() : main->maximize())) return fail(std::string(kNotZoomed));
            return {};
        }
        case ChromeAction::overlay:
            set_overlay(state, desktop, main, true);
            return {};
        case ChromeAction::standard:
            set_overlay(state, desktop, main, false);
            return {};
    }
    return {};
}

}  // namespace tarnwick::chrome
