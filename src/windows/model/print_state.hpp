// The one print session of the whole application, and the decisions taken against it.
//
// At most one document window prints at a time. While it does, the lifecycle record carries
// print busy, so reload, quit, install, downloads and new document windows wait for the print,
// and that window's closes are postponed until the print has ended.
//
// Lock order: the print-state lock, then the lifecycle lock; both are held together only inside
// begin() and finish(). Nothing here shows a box or touches a window: callers do that after the
// locks are released.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick::printing {

struct Session {
    std::string id;     // version-4 UUID naming this print
    std::string label;  // the generated-document window that prints
    bool close_requested = false;
};

struct PrintState {
    GuardedMutex<std::optional<Session>> session;
};

inline constexpr std::string_view kNotEmpty = "Printing accepts an empty JSON object with no target or file fields";
inline constexpr std::string_view kStateUnavailable = "Print state unavailable";
inline constexpr std::string_view kPrintRunning = "Finish the current print dialog first";
inline constexpr std::string_view kLifecycleUnavailable = "Lifecycle state unavailable";
// The lifecycle record's own refusals of a print (ActivityState::begin_print).
using lifecycle::kNativeOperationRunning;
using lifecycle::kNotDocumentWindow;
inline constexpr std::string_view kMainThreadRequired = "Printing requires the main thread";
inline constexpr std::string_view kWindowUnavailable = "The generated-document window is unavailable";
inline constexpr std::string_view kDialogOpen = "Finish the current native dialog before printing";
inline constexpr std::string_view kCouldNotStart = "The native print dialog could not start";
inline constexpr std::string_view kNoCompletion = "The native print operation did not report completion";

// The command body must be the empty object: a page must not be able to name a printer, a
// target or a file.
Result<void> empty(const json::Value& body);

using IdGenerator = std::string (*)();

// Starts the print session for the document window with the label. Refusals, first one wins:
// kStateUnavailable, kPrintRunning, kLifecycleUnavailable, then the lifecycle record's
// admission (ActivityState::begin_print), which marks the print as running. Gives the new
// session id.
Result<std::string> begin(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string_view label,
                          IdGenerator new_id);
Result<std::string> begin(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle,
                          std::string_view label);

// Ends the session with this id and clears print busy. An id that is not the current session's
// does nothing, so every path that may end a print can call this without knowing whether
// another already did. Gives the label of the window to close when a close was asked for
// during the print; the caller closes it.
std::optional<std::string> finish(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle,
                                  std::string_view id);

// A print is running anywhere. A poisoned lock answers true, so the menu refuses to print.
bool active(PrintState& prints);
// The window with this label is printing. A poisoned lock answers false.
bool active_for(PrintState& prints, std::string_view label);
// When the window with this label is printing, notes that it is to close once the print ends
// and answers true (the caller keeps it open); otherwise false. A poisoned lock answers false.
bool request_close(PrintState& prints, std::string_view label);

}  // namespace tarnwick::printing
