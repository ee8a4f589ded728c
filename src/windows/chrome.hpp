// The overlay title bar the page may switch on, and the page command that drags, zooms and
// switches it.
#pragma once

#include <memory>

#include "bridge/invoke.hpp"
#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "platform/desktop.hpp"
#include "platform/window_frame.hpp"
#include "windows/model/chrome_request.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::chrome {

struct ChromeState {
    GuardedMutex<bool> overlay{false};
};

// The main window's frame as the chrome reaches it; null when there is no main window.
using FramePtr = std::shared_ptr<platform::WindowFrame>;
FramePtr main_frame(App& app);

// Switches the main window between the overlay title bar (on) and the standard one (off).
void set_overlay(App& app, bool on);

// The "window_chrome" command on the application's state and main window.
Result<void> window_chrome(App& app, platform::Window& sender, const invoke::Body& body);

// set_overlay on the given state and frame. A change of the flag sets the title-bar style and
// the title (failures skipped); switching on schedules the button placement twice on main-loop
// timers. A request for the state already in force sends nothing and schedules nothing.
void set_overlay(ChromeState& state, platform::Desktop& desktop, const FramePtr& main, bool on);

// The flag; a poisoned lock answers off.
bool overlay_active(ChromeState& state);

// Places the overlay title bar's window buttons (close, minimise, maximise) over the page: posts
// the placement step for the frame to the main thread and returns; a refused post is ignored.
// The step does nothing once the frame is gone or the overlay is off again.
void place_traffic_lights(ChromeState& state, platform::Desktop& desktop, const FramePtr& main);

// The "window_chrome" command from the window `sender`. Success, or the text the page's
// promise is rejected with.
Result<void> window_chrome(ChromeState& state, platform::Desktop& desktop, platform::Window& sender,
                           const invoke::Body& body, const FramePtr& main);

}  // namespace tarnwick::chrome
