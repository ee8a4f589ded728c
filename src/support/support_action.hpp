// The one page command of the built-in support page. Each button sends an action name; the
// command checks that the call really comes from the support window showing the built-in page,
// performs the action and answers with one short text the page shows in its status line. Most
// actions only start work that other subsystems carry out and guard, so the reply says the work
// was requested, not that it is done.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick::support {

enum class SupportAction : std::uint8_t {
    enable_incoming_notifications,
    disable_incoming_notifications,
    incoming_notification_status,
    retry,
    open_browser,
    diagnostics,
    copy_diagnostics,
    quit,
    check_updates,
    download_update,
    install_update,
};

inline constexpr std::array<std::string_view, 11> kActionNames{
    "enable_incoming_notifications",
    "disable_incoming_notifications",
    "incoming_notification_status",
    "retry",
    "open_browser",
    "diagnostics",
    "copy_diagnostics",
    "quit",
    "check_updates",
    "download_update",
    "install_update",
};

std::string_view name(SupportAction action) noexcept;

// The command's argument error: names the command and the key and lists the eleven names. The
// page's own text is never repeated in it.
std::string invalid_action_error();

// Reads the argument object: its key "action" holds the name as a JSON string, or an object
// whose only key is a name and whose value is null. Other keys of the argument object are
// ignored, as the command router ignores arguments a command does not take.
Result<SupportAction> read_action(const json::Value& arguments);

inline constexpr std::string_view kRestricted = "Support actions are restricted to bundled support assets";
inline constexpr std::string_view kUrlUnavailable = "Support URL unavailable";

// The sender checks, first failure wins: the label "support", a readable URL, the built-in page.
Result<void> check_sender(std::string_view label, const std::optional<std::string>& url);

// ---- Retry -----------------------------------------------------------------------------------

enum class RetryPlan : std::uint8_t {
    load_home,       // nothing was ever loaded: send the main window home
    guarded_reload,  // there may be work to keep: the page is asked first
};

inline constexpr std::string_view kLifecycleUnavailable = "Lifecycle state unavailable";
inline constexpr std::string_view kMainWindowUnavailable = "Main window unavailable";
inline constexpr std::string_view kRetryCouldNotStart = "Retry could not start";
inline constexpr std::string_view kRetryRequested =
    "A safe retry was requested. Existing work requires a fresh activity confirmation.";

// Decides under the lifecycle lock (held only for this). The main document is fresh when no
// page ever started or connected, no document window is open and no native operation runs.
// Fails only when the lock is poisoned.
Result<RetryPlan> retry_plan(GuardedMutex<lifecycle::ActivityState>& activity);

// ---- The action table ------------------------------------------------------------------------

// The operations the actions call, each owned by the subsystem that carries it out.
class SupportOps {
public:
    virtual ~SupportOps() = default;
    virtual Result<std::string> enable_notifications() = 0;
    virtual Result<std::string> disable_notifications() = 0;
    virtual std::string notification_status() = 0;
    virtual GuardedMutex<lifecycle::ActivityState>& activity() = 0;
    [[nodiscard]] virtual bool main_window_exists() = 0;
    [[nodiscard]] virtual bool main_hooks_installed() const = 0;
    // Sends the main window to the home route; fails when the load could not be asked for.
    virtual Result<void> load_main_home() = 0;
    virtual Result<void> open_in_browser(const std::string& url) = 0;
    virtual std::string diagnostics() = 0;
    virtual Result<void> copy_diagnostics() = 0;
    virtual void request(lifecycle::Action action) = 0;
    virtual void check_updates() = 0;
    virtual void download_update() = 0;
    virtual void confirm_install() = 0;
};

inline constexpr std::string_view kBrowserOpened =
    "The canonical site was opened in your browser. It uses a separate login session.";
inline constexpr std::string_view kBrowserFailed = "The browser could not be opened";
inline constexpr std::string_view kDiagnosticsCopied = "Sanitised diagnostics were copied.";
inline constexpr std::string_view kQuitRequested = "A safe quit was requested.";
inline constexpr std::string_view kCheckRequested = "Desktop update check requested.";
inline constexpr std::string_view kDownloadRequested = "Desktop update download requested.";
inline constexpr std::string_view kInstallRequested = "Safe install confirmation requested.";

// Performs the action for a sender that passed check_sender; the reply text or the error text.
// A fresh retry checks, in this order: a main window exists (else kMainWindowUnavailable), then
// that its home can be loaded (else kRetryCouldNotStart). A main window left blank on purpose,
// because its gate or navigation hooks are missing, cannot: loading the hosted application
// there would run it unguarded.
// `origin` is the site "open_browser" opens, as compiled.
Result<std::string> perform(SupportOps& ops, SupportAction action, std::string_view origin);

// The whole command: reads the argument, checks the sender, performs the action.
Result<std::string> support_action(SupportOps& ops, std::string_view label, const std::optional<std::string>& url,
                                   const json::Value& arguments, std::string_view origin);

}  // namespace tarnwick::support
