// Printing a webview's document through GTK's print dialog without a nested main loop.
//
// WebKit's own dialog (webkit_print_operation_run_dialog) blocks in a nested loop, during which
// page calls, timers and the shell's posted work would run re-entrantly. Instead the flow shows
// a GtkPrintUnixDialog over the document window, answered through its "response" signal, and
// then prints with webkit_print_operation_print and the settings the user chose.
//
// Ownership: the webview keeps the print operation (object data), the operation keeps the flow,
// the flow keeps the dialog. Whatever tears the webview down therefore tears the flow down, and
// `done` goes with it uncalled: the portable side notices that through its completion channel.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "core/result.hpp"

namespace tarnwick::gtk {

// Main thread. Shows the print dialog for the view's document, modal on the window. `done` runs
// at most once: true when the document went to the printer ("finished" without "failed"), false
// after Cancel, a closed dialog or a failed print. Refusals (nothing shown, `done` dropped):
// off the main thread; no view or window; a modal dialog already attached to the window, or a
// print flow running anywhere in the process.
Result<void> start_print(WebKitWebView* view, GtkWindow* window, std::function<void(bool)> done);

// Whether a print flow is running anywhere in the process. Only on the main thread.
bool print_running();

// Connects a "print" handler to the view that swallows the page's own print requests, so no
// print bypasses the print session (WebKit's default would run its blocking dialog).
void refuse_page_prints(WebKitWebView* view);

}  // namespace tarnwick::gtk
