/*
 * Offers to cancel a running download when a reload or quit would be refused because of it: the
 * lifecycle state is checked under its lock, the running transfer's name is read after that lock
 * is released, and the box's acceptance defers cancel_download.
 */
#include "bridge/download_offer.hpp"

#include <optional>
#include <utility>

#include "bridge/hooks.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/downloads_slot.hpp"
#include "model/shell_state.hpp"

namespace tarnwick {

namespace {

// A poisoned lock counts as not blocking, so no offer is made.
bool download_blocks_first(App& app) {
    auto activity = app.state<ShellState>().activity.lock();
    return !activity.poisoned() && activity->download_blocks_first();
}

}  // namespace

// For example, reload with name a.zip gives “a.zip” is still downloading, followed by the reload
// question; quit gives the quit question.
std::string download_running_text(lifecycle::Action action, std::string_view name) {
    std::string text = "\u201c";
    text += name;
    text += "\u201d is still downloading. Cancel the download and ";
    text += action == lifecycle::Action::reload ? "reload this page?" : "quit Tarnwick?";
    return text;
}

bool offer_download_cancel(App& app, lifecycle::Action action) {
    if (action == lifecycle::Action::install || !download_blocks_first(app)) return false;
    // The slot after the lifecycle lock, never both at once.
    const std::optional<std::string> name = downloads::running_transfer(app.state<ShellState>().transfer);
    // No running transfer means nothing is shown.
    if (!name) return false;
    dialogs::message(app, kDownloadRunningTitle, download_running_text(action, *name),
                     platform::Buttons::ok_cancel_custom(kCancelDownload, kKeepDownloading),
                     [&app, action](bool accepted) {
                         // Declining leaves the refusal as it stands.
                         if (!accepted) return;
                         dialogs::defer(app, [action](App& a) { cancel_download(a, action); });
                     });
    return true;
}

}  // namespace tarnwick
