// The running download as the user sees it: a small window with the file's name, how much of it
// has arrived and a Cancel button; and the engine's cancel of a download.
#pragma once

#include <functional>
#include <string>

#include "platform/window.hpp"

namespace tarnwick::platform {

struct DownloadShown {
    std::string name;      // the file's name, as the save panel will suggest it
    std::string progress;  // how much has arrived, in words
    double fraction = -1;  // the share that has arrived, 0 to 1; below 0 when the size is unknown
};

class DownloadView {
public:
    virtual ~DownloadView() = default;
    // Shows the download's window, or brings it up to date. `cancel` runs on the main thread
    // when the user presses Cancel or closes the window (a close is a cancel, never nothing).
    // Main thread.
    virtual void show(const DownloadShown& shown, std::function<void()> cancel) = 0;
    // Closes the window; nothing when it is not shown. Main thread.
    virtual void close() = 0;
    // Stops the running download with the id: its end is then reported, as a failure, to the
    // handlers of the window it started in (possibly before this returns). False when no
    // download with that id runs. Main thread.
    virtual bool cancel(DownloadId id) = 0;
};

}  // namespace tarnwick::platform
