#include "windows/downloads.hpp"

namespace tarnwick::downloads {

void cleanup(App& /*app*/) {
    // The download flow lands with its own change; until then nothing is ever staged.
}

}  // namespace tarnwick::downloads
