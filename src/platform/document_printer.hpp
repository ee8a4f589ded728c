// Printing a generated-document window through the desktop's own print dialog.
#pragma once

#include <functional>

#include "core/result.hpp"
#include "platform/window.hpp"

namespace tarnwick::platform {

class DocumentPrinter {
public:
    virtual ~DocumentPrinter() = default;

    // Main thread. Shows the print dialog over the window without blocking the main loop and,
    // once the user has chosen, prints the window's document with the chosen settings. `done`
    // runs at most once, on the main thread: true when the document went to the printer, false
    // when the user cancelled or printing failed. When the print is torn down before it ends
    // (its webview is destroyed, for example) `done` is destroyed without being called, so a
    // caller that must always learn the end keeps something in it that notices its destruction.
    // Refused without showing anything, `done` dropped, with one of these sentences: "Printing
    // requires the main thread"; "The generated-document window is unavailable" (no such
    // window, or it is gone); "Finish the current native dialog before printing" (a dialog is
    // already attached to the window, or a print is running anywhere in the process).
    virtual Result<void> start(Window& window, std::function<void(bool)> done) = 0;
};

}  // namespace tarnwick::platform
