// The keep-running preference on disk: read once at start-up, written whenever the user changes
// it. The document and the file's names are model/tray_preferences.
#pragma once

#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"

namespace tarnwick::tray {

// The stored keep-running value; on (the default) when the directory is unknown or the file is
// missing, unreadable, too large or invalid.
bool load_keep_running(const std::optional<std::string>& config_dir);

// Start-up: reads the stored value into the keep-running flag; a poisoned flag is left alone.
// Nothing is written back.
void load_into(GuardedMutex<bool>& keep_running, const std::optional<std::string>& config_dir);

// Stores the value through a temporary file that is flushed and renamed over the old one, so a
// crash or a full disk never leaves a truncated file behind (which would read as the default).
// A file there that cannot be read is first kept aside as desktop-preferences.json.unreadable.
Result<void> store_keep_running(const std::optional<std::string>& config_dir, bool keep_running);

}  // namespace tarnwick::tray
