/*
 * Runs the download flow around the shared transfer slot in ShellState: the handlers that attach
 * installs call requested, progressed and finished on the main thread as the engine reports.
 * requested asks the slot model to admit the download and points the engine at a staged file.
 * finished closes the download window and either defers the save panel or discards the file. The
 * panel's answer goes to conclude_save on a detached thread, which copies the file and then either
 * reopens the panel one round later or removes the staged file and frees the slot.
 */
#include "windows/downloads.hpp"

#include <utility>

#include "bridge/guarded_actions.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "platform/linux/download_files.hpp"

namespace tarnwick::downloads {

namespace {

namespace files = platform::download_files;

GuardedMutex<lifecycle::ActivityState>& lifecycle_lock(App& app) { return app.state<ShellState>().activity; }
// The one transfer slot, shared by every window whose handlers attach installed.
Slot& slot(App& app) { return app.state<ShellState>().transfer; }

// The window's Cancel: a cancel for its own sake, with nothing to go on with afterwards.
void show(App& app, const platform::DownloadShown& shown) {
    app.desktop().download_view().show(shown, [&app] { cancel(app, std::nullopt); });
}

}  // namespace

bool requested(App& app, DownloadId id, const std::string& url, const platform::DownloadSource& source,
               std::string& destination, const std::optional<std::filesystem::path>& cache_dir) {
    app.require_main_thread();
    // The slot model judges the request against both the slot and the lifecycle record; the staged
    // path comes from staged_file_in over the given cache directory.
    Admission admission =
        downloads::requested(slot(app), lifecycle_lock(app), id, url, source, destination, staged_file_in(cache_dir));
    if (admission.needs_gesture) log::line("download refused: not started by the user or the application");
    if (admission.busy) notify(app, kBusy);
    // Released even when the download is refused, since it comes before the go check.
    if (admission.released_challenge)
        guarded::release(app, admission.document_session_id, *admission.released_challenge);
    if (!admission.go) return false;
    // The engine writes into destination, so the staged path replaces whatever the engine
    // proposed.
    destination = admission.destination.string();
    std::optional<Transfer> started;
    {
        // The transfer is copied out under the lock and shown after the lock is dropped; a
        // poisoned slot shows no window but the download still runs.
        auto transfer = slot(app).lock();
        if (!transfer.poisoned()) started = *transfer;
    }
    if (started) {
        log::line("download shown");
        show(app, shown(*started));
    }
    return true;
}

void progressed(App& app, DownloadId id, std::uint64_t received, std::uint64_t expected) {
    app.require_main_thread();
    // progress, given the current time, decides whether the window needs new amounts; none leaves
    // the window as it is.
    if (auto view = progress(slot(app), id, received, expected, app.now())) show(app, *view);
}

void finished(App& app, DownloadId id, bool success) {
    app.require_main_thread();
    // An id that is not the slot's yields none, so a stray end changes nothing.
    std::optional<Ended> end = downloads::finished(slot(app), id, success, &files::staged_file);
    if (!end) return;
    Ended& ended = *end;
    app.desktop().download_view().close();
    switch (ended.kind) {
        case Ended::Kind::save:
            // The panel belongs to the user, so it only comes up once the export is complete.
            dialogs::defer(app, [staged = StagedExport{std::move(ended.temp), std::move(ended.name)}](App& a) {
                save_step(a, staged);
            });
            return;
        case Ended::Kind::incomplete:
            // The staged file goes first, then the slot is freed.
            files::discard_staged(ended.temp);
            clear(app);
            if (!ended.cancelled) notify(app, kIncomplete);
            log::line(ended.cancelled ? "download cancelled" : "download incomplete");
            // Outside the engine's signal: the action goes to the page first, as any other does.
            if (ended.resume) dialogs::defer(app, [action = *ended.resume](App& a) { guarded::request(a, action); });
            return;
    }
}

void cancel(App& app, std::optional<lifecycle::Action> resume) {
    app.require_main_thread();
    // None when no transfer is running, and then the resume action is asked for at once.
    const auto id = downloads::cancel(slot(app), resume);
    if (!id) {
        if (resume) guarded::request(app, *resume);
        return;
    }
    // A download the engine no longer knows will never report its end: it ends here instead, or
    // the slot would stay taken for good.
    if (!app.desktop().download_view().cancel(*id)) finished(app, *id, false);
}

void save_step(App& app, StagedExport staged) {
    app.require_main_thread();
    // name is copied before the call because staged is moved into the callback among the same
    // arguments, whose order of evaluation is unspecified.
    std::string name = staged.name;
    dialogs::save_export(app, std::move(name), [&app, staged = std::move(staged)](std::optional<std::string> chosen) {
        // The copy of a large export must not hold up the main thread.
        spawn_detached({"download-copy", 0, "Failed to start the download copy thread"},
                       [&app, staged, chosen = std::move(chosen)] { conclude_save(app, staged, chosen); });
    });
}

void conclude_save(App& app, const StagedExport& staged, const std::optional<std::string>& chosen) {
    bool copied = false;
    if (chosen) {
        // copy_new never overwrites; its error text is only logged, never shown to the user.
        const auto copy = files::copy_new(staged.temp, std::filesystem::path(*chosen));
        if (!copy) log::line("export not saved: " + copy.error());
        copied = copy.has_value();
    }
    // after_save picks the outcome from whether a place was chosen, whether the copy worked,
    // whether the staged file still exists and the round.
    const Saved next = after_save(chosen.has_value(), copied, files::staged_file(staged.temp), staged.round);
    if (next == Saved::choose_again) {
        // The panel comes back only once the notice is answered: two modal windows at once would
        // leave the user guessing which one to answer.
        notify(app, kNotSaved, [&app, again = StagedExport{staged.temp, staged.name, staged.round + 1}] {
            dialogs::defer(app, [again](App& a) { save_step(a, again); });
        });
        return;
    }
    files::discard_staged(staged.temp);
    clear(app);
    // Any other outcome ends without a notice.
    if (next == Saved::saved) notify(app, kSaved);
    if (next == Saved::not_saved) notify(app, kNotSaved);
}

void clear(App& app) { downloads::clear(slot(app), lifecycle_lock(app)); }

// A failed cleanup is ignored.
void cleanup(App& app) { (void)files::cleanup(cache_directory(app)); }

StagedFile staged_file_in(std::optional<std::filesystem::path> cache_dir, UuidGenerator new_uuid) {
    return [cache_dir = std::move(cache_dir), new_uuid]() -> std::optional<std::filesystem::path> {
        if (!cache_dir) return std::nullopt;
        // The folder is made only when the generator runs, that is when the slot asks for a file,
        // not when staged_file_in is called.
        auto folder = files::staging_folder(*cache_dir);
        if (!folder) return std::nullopt;
        return *folder / files::staged_name(new_uuid());
    };
}

std::optional<std::filesystem::path> cache_directory(App& app) {
    auto folder = app.desktop().cache_directory();
    if (!folder) return std::nullopt;
    return std::filesystem::path(*folder);
}

void attach(App& app, platform::WebViewHandlers& handlers) {
    handlers.download_requested = [&app](platform::DownloadId id, const std::string& url,
                                         const platform::DownloadSource& source, std::string& destination) {
        // The cache directory is read again for each request.
        return requested(app, id, url, source, destination, cache_directory(app));
    };
    handlers.download_progress = [&app](platform::DownloadId id, std::uint64_t received, std::uint64_t expected) {
        progressed(app, id, received, expected);
    };
    // The engine's url and path are ignored; only the id and the result reach finished.
    handlers.download_finished = [&app](platform::DownloadId id, const std::string& /*url*/,
                                        const std::optional<std::string>& /*path*/,
                                        bool success) { finished(app, id, success); };
}

}  // namespace tarnwick::downloads
