#include "windows/platform_navigation.hpp"

namespace tarnwick::platform_navigation {

Result<void> install(App& /*app*/, platform::WebView& /*webview*/, attention::ProcessLossHandle /*process_loss*/) {
    // The navigation delegate lands with its own change; until then the webview keeps the
    // backend's default policy.
    return {};
}

}  // namespace tarnwick::platform_navigation
