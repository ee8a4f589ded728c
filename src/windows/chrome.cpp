#include "windows/chrome.hpp"

namespace tarnwick::chrome {

void set_overlay(App& /*app*/, bool /*on*/) {
    // Window chrome lands with its own change; until then the standard title bar never leaves.
}

}  // namespace tarnwick::chrome
