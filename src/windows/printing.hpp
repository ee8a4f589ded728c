// Native printing of generated-document windows: the page command "print_document", which
// shows the desktop's print dialog over the document window and answers the page with the
// dialog's result. The session itself and its decisions live in model/printing_state.
#pragma once

#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "platform/document_printer.hpp"
#include "windows/model/print_state.hpp"
#include "windows/printing_channel.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::printing {

// Ends the session with this id and, when a close of its window was asked for during the print,
// closes that window later on the main thread. Any thread.
void finish(App& app, std::string_view id);

// Prints the document of the window with the label: begins the session, hands the dialog to the
// main thread and waits for its end. Gives the dialog's success flag, or the sentence why there
// was none; in every case the session has ended by the time this returns, also when the print
// was torn down without reporting its end. Blocks: run it on a worker thread, never the main
// thread, and with no lock held.
Outcome own_document(App& app, platform::DocumentPrinter& printer, const std::string& label);

// The "print_document" command: answers JSON true or false for the dialog's result, or rejects
// with the sentence (shown to the user too, except for a body that is not the empty object).
// Blocks like own_document; the task pool runs it.
void print_document(const invoke::Call& call, platform::DocumentPrinter& printer);

}  // namespace tarnwick::printing
