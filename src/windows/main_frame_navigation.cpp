#include "windows/main_frame_navigation.hpp"

#include <optional>
#include <string>
#include <utility>

#include "bridge/main_document.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "model/navigation.hpp"
#include "windows/process_loss.hpp"

namespace tarnwick::platform_navigation {

platform::NavigationDecision decide_navigation(const platform::NavigationAction& action) {
    using platform::NavigationDecision;
    std::optional<url::Url> parsed;
    if (action.url) {
        if (auto read = url::parse(*action.url)) parsed = std::move(read).value();
    }
    if (action.download) {
        // Main frame or sub-frame alike: a permitted download still goes through the window's
        // download handlers.
        return parsed && navigation::download_url(*parsed) ? NavigationDecision::forward : NavigationDecision::cancel;
    }
    if (!action.main_frame) {
        return parsed && navigation::child_url(*parsed) ? NavigationDecision::allow : NavigationDecision::cancel;
    }
    return NavigationDecision::forward;
}

Result<void> install(App& app, platform::WebView& webview, attention::ProcessLossHandle process_loss) {
    if (!app.on_main_thread()) return fail(std::string(kNotMainThread));
    // The call effects of the lost document end before anything else reacts; then its last
    // report stops deciding reload and quit, which would otherwise stay refused for good when it
    // listed a call. The page is not reloaded: the user is told and does that.
    return webview.set_navigation_filter(&decide_navigation, [&app, handle = std::move(process_loss)]() {
        app.require_main_thread("platform_navigation::process_lost");
        handle.clear();
        main_document_lost(app);
        process_loss::main_lost(app);
    });
}

}  // namespace tarnwick::platform_navigation
