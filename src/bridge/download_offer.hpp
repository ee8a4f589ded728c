// A quit or reload that a running download refuses need not end in a refusal the user can do
// nothing about: the user may cancel the download instead, and the action is then asked for
// again, the page first, like any other.
#pragma once

#include <string>
#include <string_view>

#include "model/lifecycle.hpp"

namespace tarnwick {
class App;

// Called where the fallback refuses the action: when the first thing in its way is a running
// download transfer (no call is reported, no print or update runs), asks the user whether to
// cancel it and gives true; the caller then shows nothing else. False: nothing was shown.
// Any thread; the box's answer is acted on on the main thread.
bool offer_download_cancel(App& app, lifecycle::Action action);

// The box's text for the action and the download's file name.
std::string download_running_text(lifecycle::Action action, std::string_view name);

inline constexpr const char* kDownloadRunningTitle = "A download is still running";
inline constexpr const char* kCancelDownload = "Cancel Download";
inline constexpr const char* kKeepDownloading = "Keep Downloading";

}  // namespace tarnwick
