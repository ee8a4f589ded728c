/*
 * Runs the single-download slot. requested() admits a download and fills the slot, and marks the
 * lifecycle record as running a native download. progress, cancel and running_transfer read or
 * mark the record under the slot lock. finished() ends the transfer but leaves the record for the
 * save panel, and after_save() judges the panel's answer. Only clear() drops the lifecycle mark
 * and empties the slot, so an admitted download keeps both from its request until its copy has
 * ended.
 */
#include "model/downloads_slot.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/url.hpp"
#include "core/utf8.hpp"
#include "model/navigation.hpp"

namespace tarnwick::downloads {

bool started_by_user_or_application(const url::Url& download, const platform::DownloadSource& source,
                                    const config::AppOrigin& origin) {
    // A blob only the application origin can have made is its own download, referrer or not.
    if (download.scheme() == "blob" && navigation::classify(download, origin) == navigation::UrlClass::internal) {
        return true;
    }
    // A sub-frame's own document: a frame of another origin downloads only at the user's word,
    // whoever embedded it (its request's referrer is the page that made the frame).
    if (source.sub_frame && !source.user_gesture && !navigation::application_document(download.href(), origin)) {
        return false;
    }
    return navigation::asked_by_user_or_application(source, origin);
}

std::string suggested_name(std::string_view proposed_destination) {
    // "/tmp/x/report.pdf" gives "report.pdf"; text without a slash is taken whole; "/tmp/x/"
    // leaves an empty leaf and gets the fallback name.
    const auto slash = proposed_destination.rfind('/');
    const std::string_view leaf =
        slash == std::string_view::npos ? proposed_destination : proposed_destination.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || !utf8::valid(leaf)) {
        return std::string(navigation::kFallbackFilename);
    }
    return navigation::filename(leaf);
}

Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id,
                    std::string_view url_text, const platform::DownloadSource& source,
                    std::string_view proposed_destination, const StagedFile& staged_file) {
    Admission admission;
    const auto parsed = url::parse(url_text);
    // A URL that fails to parse or that the download policy refuses gets an admission with every
    // flag false: a silent refusal.
    if (!parsed || !navigation::download_url(*parsed)) return admission;
    if (!started_by_user_or_application(*parsed, source, config::app_origin())) {
        admission.needs_gesture = true;
        return admission;
    }

    // The slot lock is held to the end, around the lifecycle lock below, which keeps the
    // slot-then-lifecycle order. The staged file is asked for only once the slot is known to be
    // free.
    auto transfer = slot.lock();
    if (transfer.poisoned()) return admission;
    if (transfer->has_value()) {
        admission.busy = true;
        return admission;
    }
    std::optional<std::filesystem::path> temp = staged_file();
    if (!temp) return admission;
    std::string name = suggested_name(proposed_destination);

    {
        auto activity = lifecycle.lock();
        if (activity.poisoned()) return admission;
        // An empty result refuses. A result holding a challenge means an open challenge was taken
        // for this download, so its id and the current document session id go back to tell the
        // page.
        auto begun = activity->begin_native_download();
        if (!begun) return admission;
        if (*begun) {
            admission.released_challenge = std::move((*begun)->id);
            admission.document_session_id = activity->document_session_id;
        }
    }
    admission.go = true;
    admission.destination = *temp;
    *transfer = Transfer{id, parsed->href(), std::move(*temp), std::move(name)};
    return admission;
}

std::optional<platform::DownloadShown> progress(Slot& slot, DownloadId id, std::uint64_t received,
                                                std::uint64_t expected, Instant now) {
    auto transfer = slot.lock();
    if (transfer.poisoned() || !transfer->has_value()) return std::nullopt;
    Transfer& running = **transfer;
    // Reports for another id, or arriving after finished(), change nothing.
    if (running.id != id || !running.transferring) return std::nullopt;
    running.received = received;
    running.expected = expected;
    // The amounts are stored on every call, but only shown every kProgressInterval. With a show at
    // 0 ms, a report at 100 ms returns none and a report at 260 ms returns the view. The first
    // report always shows, since shown_at is still unset.
    if (running.shown_at && now - *running.shown_at < kProgressInterval) return std::nullopt;
    running.shown_at = now;
    return shown(running);
}

platform::DownloadShown shown(const Transfer& transfer) {
    platform::DownloadShown view;
    view.name = transfer.name;
    view.progress = amount_text(transfer.received, transfer.expected);
    // The fraction is given only for a known size. min clamps an overrun to 1.0, so 120 received
    // of 100 expected gives 1.0.
    if (transfer.expected > 0) {
        view.fraction = static_cast<double>(std::min(transfer.received, transfer.expected)) /
                        static_cast<double>(transfer.expected);
    }
    return view;
}

std::string size_text(std::uint64_t bytes) {
    // 1 gives "1 byte", 0 and 999 give "0 bytes" and "999 bytes", and 1000 starts at "1.0 kB".
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 would print as "1000.0": it reads as the next unit instead.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string amount_text(std::uint64_t received, std::uint64_t expected) {
    if (expected == 0) return size_text(received);
    return size_text(received) + " of " + size_text(expected);
}

std::optional<DownloadId> cancel(Slot& slot, std::optional<lifecycle::Action> resume) {
    auto transfer = slot.lock();
    // Once finished() has cleared transferring, the save panel or copy may still hold the slot,
    // but there is nothing here to cancel.
    if (transfer.poisoned() || !transfer->has_value() || !(*transfer)->transferring) return std::nullopt;
    Transfer& running = **transfer;
    running.cancelled = true;
    // A second cancel without an action of its own keeps the one asked for first.
    if (resume) running.resume = resume;
    return running.id;
}

std::optional<std::string> running_transfer(Slot& slot) {
    auto transfer = slot.lock();
    if (transfer.poisoned() || !transfer->has_value() || !(*transfer)->transferring) return std::nullopt;
    return (*transfer)->name;
}

std::optional<Ended> finished(Slot& slot, DownloadId id, bool success, StagedProbe staged_file) {
    Ended ended;
    {
        auto transfer = slot.lock();
        if (transfer.poisoned() || !transfer->has_value() || (*transfer)->id != id) return std::nullopt;
        Transfer& running = **transfer;
        // The engine reports one end per download; anything after it is not a transfer's end.
        if (!running.transferring) return std::nullopt;
        // Cleared under the lock before the file probe, so a second end for the same id is refused
        // even though the record stays in the slot.
        running.transferring = false;
        ended.temp = running.temp;
        ended.name = running.name;
        ended.cancelled = running.cancelled;
        ended.resume = running.resume;
    }
    // The file-system probe runs outside the slot lock.
    const bool staged = staged_file(ended.temp);
    // A cancelled transfer is incomplete even when the engine reports success and the file is
    // there.
    ended.kind = success && staged && !ended.cancelled ? Ended::Kind::save : Ended::Kind::incomplete;
    return ended;
}

Saved after_save(bool chosen, bool copied, bool staged_left, int round) {
    if (!chosen) return Saved::cancelled;
    if (copied) return Saved::saved;
    // Round 9 with the file left gives choose_again; round 10 gives not_saved, so at most
    // kMaxSaveRounds panels are shown.
    return staged_left && round < kMaxSaveRounds ? Saved::choose_again : Saved::not_saved;
}

void clear(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle) {
    {
        auto activity = lifecycle.lock();
        // Each lock is taken alone, lifecycle first. A poisoned lifecycle lock leaves download
        // busy set while the slot still empties.
        if (!activity.poisoned()) activity->end_native_download();
    }
    auto transfer = slot.lock();
    if (!transfer.poisoned()) transfer->reset();
}

}  // namespace tarnwick::downloads
