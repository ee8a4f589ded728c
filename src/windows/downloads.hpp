// Downloads of the main window and the document windows: one at a time, staged in a private
// folder of the cache directory under a random name, and only once the transfer has finished
// offered to the user, who chooses where it is saved. The copy never overwrites a file.
//
// The slot and its decisions live in model/downloads_slot; this is the flow around them: the
// notices, the page's released challenge, the save panel and the copy thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/downloads_files.hpp"
#include "model/downloads_slot.hpp"
#include "model/downloads_transfer.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::downloads {

// A download is about to start (main thread): true lets it run into `destination`, which this
// sets to the staged file; false cancels it. Only a refusal because another download holds the
// slot is explained to the user.
bool requested(App& app, DownloadId id, const std::string& url, std::string& destination,
               const std::optional<std::filesystem::path>& cache_dir);

// A download ended, successfully or not (main thread). Only the download in the slot counts.
// A complete one is offered in the save panel; anything else is discarded with kIncomplete.
void finished(App& app, DownloadId id, bool success);

// The save panel's answer for the staged export, on the thread that copies: copies, removes the
// staged file, frees the slot and tells the user how it went (nothing after a cancel).
void conclude_save(App& app, const std::filesystem::path& temp, const std::optional<std::string>& chosen);

// Frees the slot: download busy cleared, then the transfer gone.
void clear(App& app);

// Removes staged downloads a previous run left behind. Does nothing until the cache directory
// is wired in; start-up then calls cleanup(cache_dir) from model/downloads_files.
void cleanup(App& app);

}  // namespace tarnwick::downloads
