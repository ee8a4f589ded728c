// Downloads of the main window and the document windows: one at a time, staged in a private
// folder of the cache directory under a random name, shown while they run in a window of their
// own with a Cancel button, and only once the transfer has finished offered to the user, who
// chooses where it is saved. The copy never overwrites a file.
//
// The slot and its decisions live in model/downloads_slot, the staging folder's files in
// platform/linux/download_files; this is the flow around them: the notices, the page's released
// challenge, the download's window, the save panel and the copy thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/uuid.hpp"
#include "model/downloads_slot.hpp"
#include "model/downloads_transfer.hpp"
#include "model/lifecycle.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::downloads {

// A download is about to start: true lets it run into `destination`, which this
// sets to the staged file, and shows its window; false cancels it. Only a refusal because
// another download holds the slot is explained to the user.
bool requested(App& app, DownloadId id, const std::string& url, const platform::DownloadSource& source,
               std::string& destination, const std::optional<std::filesystem::path>& cache_dir);

// The running download received data: its window shows the new amounts.
void progressed(App& app, DownloadId id, std::uint64_t received, std::uint64_t expected);

// A download ended, successfully or not. Only the download in the slot counts.
// A complete one is offered in the save panel; anything else is discarded with kIncomplete, or
// silently when the user cancelled it, and the action they cancelled it for is asked for again.
void finished(App& app, DownloadId id, bool success);

// The user cancels the running download; `resume` is the guarded action to ask
// for again once it has ended. With no transfer running (it has just ended) the action is asked
// for at once.
void cancel(App& app, std::optional<lifecycle::Action> resume);

// A staged export waiting for the user to save it: its file, the name the panel suggests and
// which panel it is offered in (1 for the first).
struct StagedExport {
    std::filesystem::path temp;
    std::string name;
    int round = 1;
};

// Shows the save panel for the staged export; its answer goes to conclude_save on a thread of
// its own. Main thread.
void save_step(App& app, StagedExport staged);

// The save panel's answer for the staged export, on the thread that copies: copies it to the
// chosen place and tells the user how it went (nothing after a cancel). A name that cannot be
// used keeps the staged file and the slot and, once the user has read why, shows the panel
// again; otherwise the staged file is removed and the slot freed.
void conclude_save(App& app, const StagedExport& staged, const std::optional<std::string>& chosen);

// Frees the slot: download busy cleared, then the transfer gone.
void clear(App& app);

// Removes staged downloads a previous run left behind in the desktop's cache directory.
void cleanup(App& app);

using UuidGenerator = std::string (*)();

// A new staged file in the private staging folder of the cache directory, named by a new UUID
// (new_uuid; tests give a fixed one): the folder is made when the slot admits a download; none
// without a cache directory or when the folder cannot be made.
StagedFile staged_file_in(std::optional<std::filesystem::path> cache_dir, UuidGenerator new_uuid = &uuid::v4);

// The desktop's cache directory, where downloads are staged; none when it has none.
std::optional<std::filesystem::path> cache_directory(App& app);

// Sets a window's download handlers to this flow (the main window's and every document
// window's: they share the one slot).
void attach(App& app, platform::WebViewHandlers& handlers);

}  // namespace tarnwick::downloads
