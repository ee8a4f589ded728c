// The overlay title bar the page may switch on.
#pragma once

#include "core/guarded_mutex.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::chrome {

struct ChromeState {
    GuardedMutex<bool> overlay{false};
};

// Switches the main window between the overlay title bar (on) and the standard one (off).
// Main thread. Does nothing until window chrome is built.
void set_overlay(App& app, bool on);

}  // namespace tarnwick::chrome
