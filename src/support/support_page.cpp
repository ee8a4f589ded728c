/*
 * Serves the built-in assets on the asset scheme and opens the support window. asset_response
 * accepts only the asset scheme and host and maps an empty path or "/" to the support page. It
 * then finds the asset in the compiled context and answers with the decompressed body and that
 * path's content-security policy. Every response carries Cache-Control no-store. open goes through
 * a SupportHost: it reuses an existing window, or builds one and installs its gate, and reports
 * failures with notify.
 */
#include "support/support_page.hpp"

#include "core/url.hpp"
#include "model/navigation.hpp"

namespace tarnwick::support {

namespace {

// A plain-text 404, used for a wrong scheme or host and for an unknown path alike.
platform::SchemeResponse not_found() {
    return platform::SchemeResponse{404, "Not Found", "text/plain", {{"Cache-Control", "no-store"}}, "Not found"};
}

}  // namespace

platform::SchemeResponse asset_response(const config::Context& context, std::string_view uri) {
    const auto parsed = url::parse(uri);
    if (!parsed || parsed->scheme() != navigation::kAssetScheme || parsed->host() != navigation::kAssetHost) {
        return not_found();
    }
    std::string path = parsed->pathname();
    if (path.empty() || path == "/") path = std::string(config::kSupportPagePath);
    std::optional<config::Asset> found;
    for (const auto& asset : context.assets) {
        // The loop does not stop at a match, so if two assets share a path, the last one is
        // served.
        if (asset.path == path) found = asset;
    }
    if (!found) return not_found();
    auto body = config::decompress(*found);
    if (!body) {
        // A known asset whose body fails to decompress gives 500 rather than 404.
        return platform::SchemeResponse{500,
                                        "Internal Server Error",
                                        "text/plain",
                                        {{"Cache-Control", "no-store"}},
                                        "The built-in page could not be read"};
    }
    return platform::SchemeResponse{
        200,
        "OK",
        std::string(found->mime_type),
        {{"Content-Security-Policy", config::page_policy(context, path)}, {"Cache-Control", "no-store"}},
        std::move(*body)};
}

platform::MainWindowOptions support_window_options() {
    platform::MainWindowOptions options;
    options.label = std::string(platform::kSupportWindowLabel);
    options.url = std::string(kSupportUrl);
    options.title = std::string(kSupportTitle);
    options.width = kSupportWidth;
    options.height = kSupportHeight;
    options.min_width = kSupportMinWidth;
    options.min_height = kSupportMinHeight;
    // The inspector stays off for this window.
    options.inspector = false;
    return options;
}

void open(SupportHost& host) {
    if (auto window = host.existing()) {
        // Failures of either are of no use to report: the window is there.
        (void)window->show();
        (void)window->set_focus();
        return;
    }
    auto built = host.build();
    // A failed build and a build that returns a null window both count as could not open.
    if (!built || !*built) {
        host.notify(std::string(kCouldNotOpen));
        return;
    }
    // The window stays open either way; without the gate its buttons only fail.
    if (!host.install_gate(**built)) host.notify(std::string(kGateNotInstalled));
}

}  // namespace tarnwick::support
