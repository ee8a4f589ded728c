#include "updates/updates.hpp"

namespace tarnwick::updates {

void start_automatic(App& /*app*/) {
    // Desktop updates land with their own change; until then nothing is checked.
}

Result<void> install_verified(App& /*app*/) {
    // No transfer ever leaves a verified candidate yet, so this is the honest answer.
    return fail(kNoVerifiedUpdate);
}

}  // namespace tarnwick::updates
