/*
 * Prints a window's webview through the non-blocking print flow, refusing calls off the main
 * thread and windows this backend did not build or that are already gone.
 */
#include "platform/gtk/gtk_printer.hpp"

#include <utility>

#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/print_flow.hpp"

namespace tarnwick::gtk {

Result<void> GtkDocumentPrinter::start(platform::Window& window, std::function<void(bool)> done) {
    if (!on_main_thread()) return fail("Printing requires the main thread");
    // Only a GtkWebWindow holds the native view and window that the print flow needs.
    auto* ours = dynamic_cast<GtkWebWindow*>(&window);
    if (ours == nullptr || !ours->alive()) return fail("The generated-document window is unavailable");
    return start_print(ours->native_view(), ours->native_window(), std::move(done));
}

}  // namespace tarnwick::gtk
