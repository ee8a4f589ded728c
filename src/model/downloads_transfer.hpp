// The one download in flight, as the download slot (ShellState::transfer) holds it from the
// accepted request until the copy to the user's chosen place has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "model/lifecycle.hpp"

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
    // The engine is still receiving it; false once the transfer ended (the save panel and the
    // copy may still follow, and keep the slot).
    bool transferring = true;
    // The user cancelled it: its end is discarded without a notice, whatever the engine says.
    bool cancelled = false;
    // The guarded action the user asked for when they cancelled it; asked for again once the
    // cancelled transfer has ended.
    std::optional<lifecycle::Action> resume{};
    std::uint64_t received = 0;         // bytes so far
    std::uint64_t expected = 0;         // the announced size; 0 when unknown
    std::optional<Instant> shown_at{};  // when its window last showed the amounts
};

inline constexpr const char* kBusy = "Finish or cancel the current download before starting another.";
inline constexpr const char* kIncomplete = "The download did not complete. Your previous exports are unchanged.";
inline constexpr const char* kSaved = "The export was saved successfully.";
inline constexpr const char* kNotSaved =
    "The export could not be saved. Choose a new filename and retry. An existing file is never overwritten.";

}  // namespace tarnwick::downloads
