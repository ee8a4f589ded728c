#include "bridge/main_document.hpp"

namespace tarnwick {

void main_webview_setup(App& /*app*/) {
    // The page bridge lands with its own change; until then the window stays on about:blank.
}

void main_page_load(App& /*app*/, const std::string& /*url*/, bool /*finished*/) {
    // The page bridge lands with its own change.
}

}  // namespace tarnwick
