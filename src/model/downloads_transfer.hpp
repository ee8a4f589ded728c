// The one download in flight, as the download slot (ShellState::transfer) holds it from the
// accepted request until the copy to the user's chosen place has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnwick::downloads {

// Names one download for its whole life, given by the desktop backend when the download
// starts and never given to another. An end is matched to the transfer by this, never by the
// URL: a second, refused download of the same URL (a double click) must not end the first.
using DownloadId = std::uint64_t;

struct Transfer {
    DownloadId id = 0;
    std::string url;             // the requested URL's serialisation, for diagnostics
    std::filesystem::path temp;  // the staged file the download is written to
    std::string name;            // the name suggested in the save panel, already made safe
};

inline constexpr const char* kBusy = "Finish or cancel the current download before starting another.";
inline constexpr const char* kIncomplete = "The download did not complete. Your previous exports are unchanged.";
inline constexpr const char* kSaved = "The export was saved successfully.";
inline constexpr const char* kNotSaved =
    "The export could not be saved. Choose a new filename and retry. An existing file is never overwritten.";

}  // namespace tarnwick::downloads
