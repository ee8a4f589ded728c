// The native message gate.
//
// Every page call arrives as one envelope on a webview's message channel. The gate (judge)
// admits it only from the main frame of the webview it serves, from the origin the window's
// label allows, bounded, well-formed, carrying this process's invoke key and a well-formed
// transport nonce; anything else is dropped silently. The key travels beside the envelope, added
// by the desktop's relay where no page script can read it; the envelope itself never holds it.
// An admitted call goes on to the page-call queue (ipc_queue.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/ipc_envelope.hpp"
#include "bridge/ipc_queue.hpp"
#include "core/result.hpp"
#include "foundation/config.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::platform_ipc {

inline constexpr std::size_t kMaxBodyUnits = platform::kMaxMessageUnits;
inline constexpr std::string_view kMainThreadRequired = "Native IPC gate requires the main thread";

// This process's invoke key: 32 random bytes as 64 lowercase hexadecimal digits, made once.
const std::string& invoke_key();

// Judges one message the page posted: admitted only when it came from the webview the gate
// serves, from its main frame, from the origin the label allows ("main" and "aux-…": the
// compiled application origin; "support": the built-in pages; anything else: nothing), with a
// text body of at most 8192 UTF-16 units, the invoke key beside it, a frame URL of at most 8192
// bytes (measured before it is parsed), a body that reads as an envelope with a well-formed
// nonce, a frame URL that reads as a URL, and valid headers. Pure.
std::optional<DispatchJob> judge(const void* gate_webview, std::string_view label, const void* message_webview,
                                 const platform::PageMessage& message, std::string_view invoke_key,
                                 const config::AppOrigin& app_origin);

// Puts the gate on the webview for the window label: every message posted there is judged and
// an admitted call queued. Main thread only; otherwise fails with kMainThreadRequired and
// leaves the webview as it was. Installing again replaces the earlier gate.
Result<void> install(App& app, platform::WebView& webview, std::string label);

}  // namespace tarnwick::platform_ipc
