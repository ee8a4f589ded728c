// The built-in support page: its three assets served on our own URI scheme, and the window that
// shows it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "foundation/config.hpp"
#include "platform/desktop.hpp"
#include "platform/window.hpp"

namespace tarnwick::support {

// Answers a request of the asset scheme: the asset at the URL's path ("/" is the page), served
// decompressed with its media type and the policy the compiled context gives it. 404 for any
// other host or path, 500 when an asset does not decode.
platform::SchemeResponse asset_response(const config::Context& context, std::string_view uri);

// ---- The window -------------------------------------------------------------------------------

inline constexpr std::string_view kSupportTitle = "Tarnwick \u2014 Support";
inline constexpr std::string_view kSupportUrl = "tarnwick://localhost/index.html";
inline constexpr int kSupportWidth = 600;
inline constexpr int kSupportHeight = 480;
inline constexpr int kSupportMinWidth = 440;
inline constexpr int kSupportMinHeight = 360;

inline constexpr std::string_view kCouldNotOpen = "The local support window could not be opened.";
inline constexpr std::string_view kGateNotInstalled = "The native support command boundary could not be installed.";

// What opening the support window needs. The application's host ends the process when asked
// off the main thread.
class SupportHost {
public:
    virtual ~SupportHost() = default;
    virtual std::shared_ptr<platform::Window> existing() = 0;
    // Builds the window as support_window_options() describes it, with navigation::support_url
    // as its navigation filter and every new-window request denied.
    virtual Result<std::shared_ptr<platform::Window>> build() = 0;
    // The native message gate for the label "support" on the window's webview.
    virtual Result<void> install_gate(platform::Window& window) = 0;
    virtual void notify(std::string text) = 0;
};

// The window's description: label, built-in page, title, sizes; no inspector, no scripts of
// its own, no handlers beyond the navigation filter.
platform::MainWindowOptions support_window_options();

// Shows the support window, building it when there is none. Only on the main thread (the
// host's existing() checks): "exists, or build it" is then one step, so two requests close
// together (the start-up watchdog and the Help menu) find the first one's window instead of
// starting a second build that would be refused.
void open(SupportHost& host);

}  // namespace tarnwick::support
