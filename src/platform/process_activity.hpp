// Declares to the desktop that the process is doing user-initiated work (a call in progress),
// so that it is not treated as idle background work while its window is hidden.
#pragma once

#include <string>

namespace tarnwick::platform {

class ProcessActivity {
public:
    virtual ~ProcessActivity() = default;
    // Whether an activity token is held.
    [[nodiscard]] virtual bool active() const = 0;
    // Takes a token for the given reason. Only called while none is held.
    virtual void begin(const std::string& reason) = 0;
    // Gives the token back. Only called while one is held.
    virtual void end() = 0;
};

}  // namespace tarnwick::platform
