// The overlay title bar the page may switch on.
#pragma once

#include "core/guarded_mutex.hpp"

namespace tarnwick::chrome {

struct ChromeState {
    GuardedMutex<bool> overlay{false};
};

}  // namespace tarnwick::chrome
