#include "presence/notifications.hpp"

namespace tarnwick::notifications {

void shutdown(App& /*app*/) {
    // Call presence lands with its own change; until then no notification is ever posted.
}

namespace platform {
void setup(App& /*app*/) {
    // Call presence lands with its own change.
}
}  // namespace platform

}  // namespace tarnwick::notifications
