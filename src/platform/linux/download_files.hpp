// The files of the download flow: the private staging folder in the application's cache
// directory, the names in it, the copy to the user's chosen place, and the clean-up of what a
// run that ended mid-transfer left behind. Plain file-system work; no locks, no desktop. The
// download slot's decisions (model/downloads_slot) are handed what they need of it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::platform::download_files {

inline constexpr std::string_view kStagingFolder = "download-temp";
inline constexpr std::string_view kStagedExtension = ".download";
inline constexpr std::size_t kCleanupLimit = 1000;
// The engine writes a download into its destination's name followed by this until the transfer
// completes, and leaves that partial file behind when the transfer fails, is cancelled or the
// process dies mid-transfer.
inline constexpr std::string_view kPartialSuffix = ".wkdownload";

// "download-temp" in the cache directory, made with any missing parents. Staged exports are the
// user's business data, so every folder made here is private to the user (0700), and an existing
// staging folder is narrowed to that too. Refused when the staging folder is not a real directory
// of this user (a symbolic link, say).
Result<std::filesystem::path> staging_folder(const std::filesystem::path& cache_dir);

// A new staged file's name: the UUID text followed by ".download".
std::string staged_name(std::string_view uuid_text);

// Whether a staging-folder entry's name is one of ours: a UUID in any of its text forms
// (hyphenated, 32 hexadecimal digits, braced, "urn:uuid:") followed by exactly ".download",
// or that followed by the engine's kPartialSuffix.
bool staged_entry(std::string_view name);

// Whether the staged file is there as a regular file; a symbolic link is not followed.
bool staged_file(const std::filesystem::path& staged);

// Removes a staged file and the engine's partial file beside it. Errors are ignored: either may
// never have been made.
void discard_staged(const std::filesystem::path& staged);

// Copies the source to a new file at the destination, permission bits 0666 less the umask. The
// copy is written beside the destination under no name the user chose, flushed to disk, and only
// then linked to the destination's name, which fails when that name exists: an existing file is
// never touched, and a copy cut short (even by a kill) never shows under the chosen name. The
// error is the failing step's, in one sentence.
Result<void> copy_new(const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes the staged and partial files a run that ended mid-transfer left in the staging folder
// of the cache directory: only names staged_entry() accepts, only among the first kCleanupLimit entries the
// folder lists; every other entry, and the folder, stay. Errors are ignored: a missing cache
// directory or folder means nothing to clean. Gives how many files were removed.
std::size_t cleanup(const std::optional<std::filesystem::path>& cache_dir);

}  // namespace tarnwick::platform::download_files
