#include "updates/updates.hpp"

namespace tarnwick::updates {

void start_automatic(App& /*app*/) {
    // Desktop updates land with their own change; until then nothing is checked.
}

}  // namespace tarnwick::updates
