// A document window and its print dialog keep to themselves.
//
// A modal GTK dialog grabs input for its whole window group, and every window starts in one
// default group: a print dialog over a document window would also stop the main window. A
// window group of the document window's own confines the dialog's grab to it (a transient dialog
// joins its parent's group). GTK also drops a close request (the window manager's close button)
// to a window whose group is grabbed by another window, so the document window's own close
// handling, which postpones the close until the print ends, would never hear it: such a close is
// handed to the window while the grab is its own print dialog's.
#pragma once

#include <gtk/gtk.h>

namespace tarnwick::gtk {

// Main thread. Puts the window into a window group of its own and lets its close requests
// through while its print dialog (below) holds that group.
void keep_dialogs_to_window(GtkWindow* window);

// Main thread. Marks a modal dialog as a print dialog, whose grab the close requests of a window
// given its own group pass.
void mark_print_dialog(GtkWidget* dialog);

}  // namespace tarnwick::gtk
