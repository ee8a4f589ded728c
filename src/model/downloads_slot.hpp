// The one-download slot: exactly one download at a time, from its accepted request until the
// copy to the user's chosen place has ended, marked in the lifecycle record as a running native
// download for that whole time.
//
// Lock order: the slot lock, then the lifecycle lock, held together only in requested();
// clear() takes them one after the other, lifecycle first. Nothing here shows a box.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "model/downloads_transfer.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick::downloads {

using Slot = GuardedMutex<std::optional<Transfer>>;

// The verdict on a download that is about to start.
struct Admission {
    bool go = false;
    bool busy = false;                  // refused because another download holds the slot
    std::filesystem::path destination;  // go: the staged file to download into
    // go while the page's challenge was open: the challenge was taken and the page must be
    // told it is withdrawn, with these ids.
    std::optional<std::string> released_challenge;
    std::string document_session_id;
};

using UuidGenerator = std::string (*)();

// Admits the download when the download policy accepts the URL, the slot is free, the staging
// folder can be made in the cache directory and the lifecycle record allows a native download;
// then the transfer is in the slot and download busy is set. Every other refusal is silent.
Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id, std::string_view url,
                    std::string_view proposed_destination, const std::optional<std::filesystem::path>& cache_dir,
                    UuidGenerator new_uuid);
Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id, std::string_view url,
                    std::string_view proposed_destination, const std::optional<std::filesystem::path>& cache_dir);

// What the end of a download means for the slot.
struct Ended {
    enum class Kind {
        ignored,     // not the download in the slot (a refused one, or none is there)
        save,        // staged completely: offer the save panel; the transfer stays in the slot
        incomplete,  // failed, or left no staged file: discard and clear
    } kind = Kind::ignored;
    std::filesystem::path temp;
    std::string name;
};
Ended finished(Slot& slot, DownloadId id, bool success);

// Clears download busy, then empties the slot. A poisoned lock leaves its half set, which then
// keeps further downloads out.
void clear(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle);

// The outcome of the save panel's answer for a staged export.
enum class Saved { cancelled, saved, not_saved };
// Copies the staged file to the chosen place (none: the user cancelled) and removes the staged
// file, and any partial file the engine left beside it, in every case.
Saved conclude(const std::filesystem::path& temp, const std::optional<std::filesystem::path>& chosen);

}  // namespace tarnwick::downloads
