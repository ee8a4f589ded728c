// Downloads of the main window: staged in the cache directory, then saved where the user chooses.
#pragma once

#include "model/download_slot.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::downloads {

// Removes staged downloads a previous run left behind. Does nothing until the download flow
// is built.
void cleanup(App& app);

}  // namespace tarnwick::downloads
