// Downloads of the main window: staged in the cache directory, then saved where the user chooses.
#pragma once

namespace tarnwick {
class App;
}

namespace tarnwick::downloads {

// The one download in flight, kept in ShellState::transfer. Filled in with the download flow.
struct Transfer {};

// Removes staged downloads a previous run left behind. Does nothing until the download flow
// is built.
void cleanup(App& app);

}  // namespace tarnwick::downloads
