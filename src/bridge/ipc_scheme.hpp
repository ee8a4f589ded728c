// The "ipc" custom scheme, over which some webviews carry page calls. Here page calls travel
// only through the message gate, so the shell claims the scheme and refuses every request to it
// (a scheme nobody claims would be free for anything else to answer).
#pragma once

#include "platform/desktop.hpp"

namespace tarnwick::platform_ipc {

inline constexpr const char* kIpcScheme = "ipc";

// The answer to every request on the "ipc" custom scheme: page calls travel only through the
// message gate.
platform::SchemeResponse reject_uri();

// Registers the refusal (reject_uri) for the scheme on every webview of the desktop.
void refuse_ipc_scheme(platform::Desktop& desktop);

}  // namespace tarnwick::platform_ipc
