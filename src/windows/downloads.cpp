#include "windows/downloads.hpp"

#include <utility>

#include "bridge/guarded_actions.hpp"
#include "core/thread.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"

namespace tarnwick::downloads {

namespace {

GuardedMutex<lifecycle::ActivityState>& lifecycle_lock(App& app) { return app.state<ShellState>().activity; }
Slot& slot(App& app) { return app.state<ShellState>().transfer; }

// Main thread: the panel belongs to the user, so it only comes up once the export is complete.
void save_step(App& app, std::filesystem::path temp, std::string name) {
    dialogs::save_export(app, std::move(name), [&app, temp = std::move(temp)](std::optional<std::string> chosen) {
        // The copy of a large export must not hold up the main thread.
        spawn_detached({"download-copy", 0, "Failed to start the download copy thread"},
                       [&app, temp, chosen = std::move(chosen)] { conclude_save(app, temp, chosen); });
    });
}

}  // namespace

bool requested(App& app, DownloadId id, const std::string& url, std::string& destination,
               const std::optional<std::filesystem::path>& cache_dir) {
    Admission admission = downloads::requested(slot(app), lifecycle_lock(app), id, url, destination, cache_dir);
    if (admission.busy) notify(app, kBusy);
    if (admission.released_challenge) release(app, admission.document_session_id, *admission.released_challenge);
    if (!admission.go) return false;
    destination = admission.destination.string();
    return true;
}

void finished(App& app, DownloadId id, bool success) {
    Ended ended = downloads::finished(slot(app), id, success);
    switch (ended.kind) {
        case Ended::Kind::ignored:
            return;
        case Ended::Kind::save:
            dialogs::defer(app, [temp = std::move(ended.temp), name = std::move(ended.name)](App& a) mutable {
                save_step(a, std::move(temp), std::move(name));
            });
            return;
        case Ended::Kind::incomplete:
            (void)conclude(ended.temp, std::nullopt);
            clear(app);
            notify(app, kIncomplete);
            return;
    }
}

void conclude_save(App& app, const std::filesystem::path& temp, const std::optional<std::string>& chosen) {
    std::optional<std::filesystem::path> destination;
    if (chosen) destination = std::filesystem::path(*chosen);
    const Saved saved = conclude(temp, destination);
    clear(app);
    if (saved == Saved::saved) notify(app, kSaved);
    if (saved == Saved::not_saved) notify(app, kNotSaved);
}

void clear(App& app) { downloads::clear(slot(app), lifecycle_lock(app)); }

void cleanup(App& app) { (void)downloads::cleanup(cache_directory(app)); }

std::optional<std::filesystem::path> cache_directory(App& app) {
    auto folder = app.desktop().cache_directory();
    if (!folder) return std::nullopt;
    return std::filesystem::path(*folder);
}

void attach(App& app, platform::WebViewHandlers& handlers) {
    handlers.download_requested = [&app](platform::DownloadId id, const std::string& url, std::string& destination) {
        return requested(app, id, url, destination, cache_directory(app));
    };
    handlers.download_finished = [&app](platform::DownloadId id, const std::string& /*url*/,
                                        const std::optional<std::string>& /*path*/,
                                        bool success) { finished(app, id, success); };
}

}  // namespace tarnwick::downloads
