#include "model/downloads_slot.hpp"

#include <system_error>
#include <utility>

#include "core/url.hpp"
#include "core/uuid.hpp"
#include "model/downloads_files.hpp"
#include "model/navigation.hpp"

namespace tarnwick::downloads {

Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id,
                    std::string_view url_text, std::string_view proposed_destination,
                    const std::optional<std::filesystem::path>& cache_dir, UuidGenerator new_uuid) {
    Admission admission;
    const auto parsed = url::parse(url_text);
    if (!parsed || !navigation::download_url(*parsed)) return admission;

    auto transfer = slot.lock();
    if (transfer.poisoned()) return admission;
    if (transfer->has_value()) {
        admission.busy = true;
        return admission;
    }
    if (!cache_dir) return admission;
    auto folder = staging_folder(*cache_dir);
    if (!folder) return admission;
    std::string name = suggested_name(proposed_destination);
    std::filesystem::path temp = *folder / staged_name(new_uuid());

    {
        auto activity = lifecycle.lock();
        if (activity.poisoned()) return admission;
        auto begun = activity->begin_native_download();
        if (!begun) return admission;
        if (*begun) {
            admission.released_challenge = std::move((*begun)->id);
            admission.document_session_id = activity->document_session_id;
        }
    }
    admission.go = true;
    admission.destination = temp;
    *transfer = Transfer{id, parsed->href(), std::move(temp), std::move(name)};
    return admission;
}

Admission requested(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle, DownloadId id,
                    std::string_view url_text, std::string_view proposed_destination,
                    const std::optional<std::filesystem::path>& cache_dir) {
    return requested(slot, lifecycle, id, url_text, proposed_destination, cache_dir, &uuid::v4);
}

Ended finished(Slot& slot, DownloadId id, bool success) {
    Ended ended;
    {
        auto transfer = slot.lock();
        if (transfer.poisoned() || !transfer->has_value() || (*transfer)->id != id) return ended;
        ended.temp = (*transfer)->temp;
        ended.name = (*transfer)->name;
    }
    std::error_code error;
    const bool staged = std::filesystem::is_regular_file(std::filesystem::symlink_status(ended.temp, error));
    ended.kind = success && staged ? Ended::Kind::save : Ended::Kind::incomplete;
    return ended;
}

void clear(Slot& slot, GuardedMutex<lifecycle::ActivityState>& lifecycle) {
    {
        auto activity = lifecycle.lock();
        if (!activity.poisoned()) activity->download_busy = false;
    }
    auto transfer = slot.lock();
    if (!transfer.poisoned()) transfer->reset();
}

Saved conclude(const std::filesystem::path& temp, const std::optional<std::filesystem::path>& chosen) {
    Saved saved = Saved::cancelled;
    if (chosen) saved = copy_new(temp, *chosen) ? Saved::saved : Saved::not_saved;
    discard_staged(temp);
    return saved;
}

}  // namespace tarnwick::downloads
