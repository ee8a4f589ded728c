// The one-download slot: exactly one download at a time, from its accepted request until the
// copy to the user's chosen place has ended, marked in the lifecycle record as a running native
// download for that whole time.
//
// Lock order: the slot lock, then the lifecycle lock, held together only in requested();
// clear() takes them one after the other, lifecycle first. Nothing here shows a box.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/guarded_mutex.hpp"
#include "core/url.hpp"
#include "foundation/config.hpp"
#include "model/downloads_transfer.hpp"
#include "model/lifecycle.hpp"
#include "platform/download_view.hpp"
#include "platform/window.hpp"

namespace tarnwick::downloads {

using Slot = GuardedMutex<std::optional<Transfer>>;

// The verdict on a download that is about to start.
struct Admission {
    bool go = false;
    bool busy = false;                  // refused because another download holds the slot
    bool needs_gesture = false;         // refused: neither the user nor the application started it
    std::filesystem::path destination;  // go: the staged file to download into
    // go while the page's challenge was open: the challenge was taken and the page must be
    // told it is withdrawn, with these ids.
    std::optional<std::string> released_challenge;
    std::string document_session_id;
};

// Whether who started the download may start one: the user or the application asked
// (navigation::asked_by_user_or_application), or the download is of a blob only the application
// origin can have made. A frame of another origin, a sub-frame whose document the download would
// have been of another origin (whoever embedded that frame), or a page that withheld its
// referrer, needs the user's gesture: a third-party frame must not start a download the user
// never asked for, which would fill the disk and hold Quit and Reload until it ends.
bool started_by_user_or_application(const url::Url& download, const platform::DownloadSource& source,
                                    const config::AppOrigin& origin);

// The name suggested in the save panel, from the file-name part of the destination the engine
// proposed: made safe by navigation::filename, or navigation::kFallbackFilename when there is no
// file-name part or it is not UTF-8.
std::string suggested_name(std::string_view proposed_destination);

// Makes the private staging folder and gives a new staged file's path in it; none when there is
// none to be had (no cache directory, or the folder could not be made). The caller brings this
// file-system work and the staged files' names.
using StagedFile = std::function<std::optional<std::filesystem::path>()>;

// Admits the download when the download policy accepts the URL, the user or the application
// started it, the slot is free, a staged file can be had and the lifecycle record allows a
// native download; then the transfer is in the slot and download busy is set. Every other
// refusal is silent.
Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id, std::string_view url,
                    const platform::DownloadSource& source, std::string_view proposed_destination,
                    const StagedFile& staged_file);

// How often the running download's window shows new amounts at most.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// The transfer with the id received data: it takes the new amounts. The answer is what its
// window should show now; none when it is not the slot's running transfer, or its window showed
// the amounts less than kProgressInterval ago.
std::optional<platform::DownloadShown> progress(Slot& slot, DownloadId id, std::uint64_t received,
                                                std::uint64_t expected, Instant now);

// What the transfer's window shows: its name and how much of it has arrived.
platform::DownloadShown shown(const Transfer& transfer);
// "12.5 MB of 40.0 MB", or "12.5 MB" while the size is unknown.
std::string amount_text(std::uint64_t received, std::uint64_t expected);
// A size in decimal units, as file managers show them: "512 bytes", "1.5 kB", "12.5 MB".
std::string size_text(std::uint64_t bytes);

// The user cancels the running transfer; `resume` is the guarded action to ask for again once it
// has ended. Gives the id of the download the engine must stop; none when no transfer runs (the
// slot is empty, or only the save panel or the copy is left, which are not cancelled here).
std::optional<DownloadId> cancel(Slot& slot, std::optional<lifecycle::Action> resume);

// The name of the download whose transfer still runs; none when the slot is empty, poisoned or
// its transfer has ended.
std::optional<std::string> running_transfer(Slot& slot);

// What the end of the download in the slot means for it.
struct Ended {
    enum class Kind {
        save,        // staged completely: offer the save panel; the transfer stays in the slot
        incomplete,  // failed, or left no staged file: discard and clear
    } kind = Kind::incomplete;
    std::filesystem::path temp;
    std::string name;
    bool cancelled = false;                   // incomplete because the user cancelled: nothing to say
    std::optional<lifecycle::Action> resume;  // ask for it again once the slot is clear
};
// Whether the staged file is there as a regular file; the caller brings this file-system work.
using StagedProbe = bool (*)(const std::filesystem::path& staged);
// A transfer is incomplete when the engine says so or its staged file is not there; a cancelled
// one whatever the engine says, since the user no longer wants it. None when the end is not the
// slot's to take: another download (a refused one, or none is there), or a second end of the
// same one.
std::optional<Ended> finished(Slot& slot, DownloadId id, bool success, StagedProbe staged_file);

// What the save panel's answer for a staged export comes to. The staged file stays, and with it
// the slot, for as long as the user may still save it: a name that cannot be used (taken, not
// writable, a full disk) brings the panel back instead of losing the export.
enum class Saved {
    cancelled,     // the user cancelled, or no panel could be shown: discard it, say nothing
    saved,         // copied to the chosen place: discard the staged file, say kSaved
    choose_again,  // not copied: keep it, say kNotSaved, then offer the panel again
    not_saved,     // not copied, and it cannot be offered again: discard it, say kNotSaved
};
// The panels one export is offered in at most: each needs the user's answer, and this bounds
// the rounds even so.
inline constexpr int kMaxSaveRounds = 10;
// `round` is the panel that answered (1 for the first); `staged_left`: the staged file is still
// there to copy from.
Saved after_save(bool chosen, bool copied, bool staged_left, int round);

// Clears download busy, then empties the slot. A poisoned lock leaves its half set, which then
// keeps further downloads out.
void clear(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle);

}  // namespace tarnwick::downloads
