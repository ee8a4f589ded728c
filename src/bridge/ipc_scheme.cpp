/*
 * Claims the "ipc" scheme on the desktop and answers every request to it with the same uncacheable
 * 403 plain-text refusal.
 */
#include "bridge/ipc_scheme.hpp"

#include <string>

namespace tarnwick::platform_ipc {

platform::SchemeResponse reject_uri() {
    return platform::SchemeResponse{403,
                                    "Forbidden",
                                    "text/plain",
                                    {{"Cache-Control", "no-store"}},
                                    "Native IPC requires the WebKit message channel"};
}

void refuse_ipc_scheme(platform::Desktop& desktop) {
    // The URI is ignored: every request gets the identical refusal.
    desktop.register_uri_scheme(kIpcScheme, [](const std::string& /*uri*/) { return reject_uri(); });
}

}  // namespace tarnwick::platform_ipc
