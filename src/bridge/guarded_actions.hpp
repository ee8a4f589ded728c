// Guarded reload, quit and install: the page is asked first with a challenge event, and only a
// settled answer in time lets the shell act; when the page does not answer, answers unsettled
// or cannot be asked, the native fallback decides from the last accepted report and, where the
// rules allow, asks the user.
//
// The lifecycle lock is taken only for single steps: never across a box, a script evaluation, a
// deferral, a hop to the main thread, the geometry save or the install. Decisions that span a
// box are taken again against a QuitToken when the answer arrives.
#pragma once

#include <string>
#include <string_view>

#include "model/lifecycle.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::guarded {

// Opens a challenge for the action and sends the challenge event to the main page; 1.5 s later
// (a main-loop timer) a challenge still open is withdrawn and the native fallback decides.
// When the event cannot be handed over (no main window, no webview, the evaluation refused)
// that happens at once. A refused challenge goes straight to the fallback. Any thread: the
// event and the timer are handled on the main thread.
void request(App& app, lifecycle::Action action);

// Tells the page that its challenge is withdrawn and will not be carried out. Any thread; the
// event is sent from the main thread, and only while the main window exists.
void release(App& app, const std::string& document_session_id, const std::string& challenge_id);

// Commits and carries out an action the page approved: reload, or quit with the geometry saved
// and exit code 0, or install. Any thread; the commit and the action run on the main thread.
void apply(App& app, lifecycle::Action action);

// The native fallback for an action whose challenge was refused, withdrawn or not answered.
// Runs its decision on the caller's thread; reloads, exits and installs happen on the main
// thread.
void blocked(App& app, lifecycle::Action action);

// Asks the user to install the verified desktop update; on OK the install goes through the
// page like any guarded action, or, before any hosted page ever started to load, straight to
// the install. Any thread; the install runs on the main thread.
void confirm_install(App& app);

// The scripts of the two page events, each acting only in the top frame of the application
// origin. Exposed for tests.
std::string challenge_script(lifecycle::Action action, std::string_view challenge_id,
                             std::string_view document_session_id);
std::string release_script(std::string_view challenge_id, std::string_view document_session_id);

inline constexpr const char* kChallengeEvent = "tarnwick-desktop-challenge";
inline constexpr const char* kReleaseEvent = "tarnwick-desktop-release";

inline constexpr const char* kLifecycleCheckUnavailable =
    "The native lifecycle check is unavailable. Your Tarnwick window remains open.";
inline constexpr const char* kWorkChangedBeforeApply =
    "Work changed before the action could be applied. Your current page remains open.";
inline constexpr const char* kCouldNotReload = "The page could not reload. Your current work remains open.";
inline constexpr const char* kReloadTimedOut =
    "The page did not reload within 30 seconds, so the reload was stopped. Your current page remains open; "
    "choose Reload to try again.";
inline constexpr const char* kReloadWorkChanged =
    "Work changed while confirmation was open. Your page has been kept open.";
inline constexpr const char* kQuitWorkChanged =
    "Work changed while confirmation was open. Tarnwick has been kept open. Request Quit again after saving your work.";

inline constexpr const char* kReloadTitle = "Reload this page?";
inline constexpr const char* kReloadText =
    "Tarnwick cannot confirm that every change on this page is saved. Reload anyway?";
inline constexpr const char* kReloadAccept = "Reload";
inline constexpr const char* kQuitTitle = "Quit Tarnwick?";
inline constexpr const char* kQuitText =
    "Tarnwick cannot confirm that all work is saved. Unsaved changes or pending operations may be lost. Quit anyway?";
inline constexpr const char* kQuitAccept = "Quit anyway";
inline constexpr const char* kKeepWorking = "Keep working";
inline constexpr const char* kInstallTitle = "Install desktop update";
inline constexpr const char* kInstallText =
    "Install the verified desktop update and restart Tarnwick? Calls and unsaved work must finish first.";

}  // namespace tarnwick::guarded
