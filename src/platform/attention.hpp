// Asking for the user's attention to the application (an incoming call), and whether the
// application is the one the user is working in.
#pragma once

#include <cstdint>

namespace tarnwick::platform {

class Attention {
public:
    virtual ~Attention() = default;
    // Main thread. Raises an informational attention request; the number names it for cancel().
    virtual std::int64_t request() = 0;
    // Main thread. Withdraws the request; an unknown or already ended number is harmless.
    virtual void cancel(std::int64_t request) = 0;
    // Main thread. True while one of the application's windows is the active one.
    [[nodiscard]] virtual bool application_active() const = 0;
};

}  // namespace tarnwick::platform
