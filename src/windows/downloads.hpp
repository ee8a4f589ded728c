// Downloads of the main window: staged in the cache directory, then saved where the user chooses.
#pragma once

namespace tarnwick::downloads {

// The one download in flight, kept in ShellState::transfer. Filled in with the download flow.
struct Transfer {};

}  // namespace tarnwick::downloads
