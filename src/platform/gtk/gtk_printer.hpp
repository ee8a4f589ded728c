// The print dialog of a generated-document window on GTK: the window's own webview printed
// through the non-blocking print flow.
#pragma once

#include <functional>

#include "platform/document_printer.hpp"

namespace tarnwick::gtk {

class GtkDocumentPrinter final : public platform::DocumentPrinter {
public:
    Result<void> start(platform::Window& window, std::function<void(bool)> done) override;
};

}  // namespace tarnwick::gtk
