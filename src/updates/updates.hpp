// Desktop updates: the entry points the rest of the shell calls, on the application handle.
// The flow itself is in updates_flow.hpp; these only connect it to the shell's gates, boxes,
// threads and the platform's transport and installer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/http.hpp"
#include "platform/installer.hpp"
#include "updates/model/session.hpp"
#include "updates/updates_flow.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::updates {

// The platform side of updates, registered at start-up beside UpdateState. Without it a build
// has no way to reach its feed, and updates behave as not configured.
struct Facility {
    std::shared_ptr<platform::HttpClient> http;
    std::shared_ptr<platform::UpdateInstaller> installer;
    std::shared_ptr<Checker> checker;  // the automatic checker, once started
    // Whether the process runs as root, which installs nothing: a root-owned program in a
    // user's directory would be replaced by whatever root downloaded there.
    std::function<bool()> as_root;
    // Set once an automatic download was refused with a notice, so it is said only once.
    std::shared_ptr<std::atomic<bool>> refusal_told = std::make_shared<std::atomic<bool>>(false);
};

inline constexpr const char* kRootNotice =
    "Desktop updates are not installed while Tarnwick runs as root. Start Tarnwick as the user who installed it "
    "to receive updates";
inline constexpr const char* kNotInstalledNotice =
    "Desktop updates cannot be installed: this copy of Tarnwick does not run from an install directory. Install "
    "it with scripts/install-user to receive updates";
inline constexpr const char* kRestartFailedNotice =
    "The new desktop version could not be started, so Tarnwick went back to the version installed before. Keep "
    "the current app open and use Desktop Support";
// Set for the program that starts again after the new one could not be started.
inline constexpr const char* kRestartFailedVariable = "TARNWICK_UPDATE_NOT_STARTED";

// This platform's facility: the libcurl transport (trusting only the pinned certificate in dev
// builds) and, when the program runs from an installed layout, the archive installer for it.
Facility linux_facility();

inline constexpr const char* kMessageTitle = "Tarnwick Updates";

// The update notice: a box titled "Tarnwick Updates" with one OK button.
void message(App& app, std::string text);

// The flow's ports on this application.
PortsPtr ports(App& app);

// Run by main() before the desktop reads the program's own path. Started from the tree an
// interrupted install moved aside (the way back when a kill left no install directory), this
// puts that tree back in the install's place first, so the path the shell then keeps for login
// entries and restarts names the tree as it now stands, not a name that is gone.
void repair_before_start();

// Says when the previous run's new version could not be started, removes what earlier
// installs left beside the install directory, and starts the automatic checker (60 s after
// start, then every 6 hours) when the compiled trust validates; setup step, once.
void start_automatic(App& app);

// Ends the automatic checker's sleep for good; exit clean-up.
void stop_automatic(App& app);

// The menu's "Check for Updates…" and the support action "check_updates".
void check(App& app);

// The support action "download_update" and the menu id "download-update".
void download(App& app);

// Starts the install of the verified update the session holds. Fails at once with
// kStateUnavailable, kNoVerifiedUpdate or kUpdateExpired. Otherwise the archive is verified and
// unpacked on a thread of its own, so the window stays responsive, and the application then
// restarts on the main thread; an install that fails there reaches `failed` on the main thread
// with its sentence.
Result<void> begin_install(App& app, std::function<void(App&, std::string)> failed);

}  // namespace tarnwick::updates
