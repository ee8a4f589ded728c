/*
 * Logs the loss, then shows a box offering Reload or Not Now, on the main thread.
 */
#include "windows/process_loss.hpp"

#include "bridge/guarded_actions.hpp"
#include "core/log.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"

namespace tarnwick::process_loss {

void main_lost(App& app) {
    app.require_main_thread("process_loss::main_lost");
    log::line("main page's web process ended; the user is asked to reload");
    // Only Reload requests the guarded reload; Not Now leaves the page as it is.
    dialogs::message(app, kTitle, kText, platform::Buttons::ok_cancel_custom(kReload, kNotNow), [&app](bool reload) {
        if (reload) guarded::request(app, lifecycle::Action::reload);
    });
}

}  // namespace tarnwick::process_loss
