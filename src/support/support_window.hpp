// The support window with the built-in support page, and its one page command.
#pragma once

#include <array>
#include <cstdint>

#include "bridge/invoke.hpp"

namespace tarnwick {
class App;

namespace support {

// The support window's own web context: nothing of the hosted application's website data.
inline constexpr std::array<std::uint8_t, 16> kSupportDataStoreId{'T', 'a', 'r', 'n', 'w', 'i', 'c', 'k',
                                                                  'S', 'u', 'p', 'p', 'o', 'r', 't', 0x01};

// The "support_action" command. Every action touches a window, a box, the clipboard or the
// desktop's notifications, so the task pool hands it to the main thread, where it answers; the
// notification status alone goes back to the task pool once the sender passed its checks, as it
// waits for the desktop's notification service.
void support_command(invoke::Call call);

// Shows the support window, creating it when needed. Any thread: the work is posted to the main
// thread, where "exists, or build it" is one step.
void support(App& app);

}  // namespace support
}  // namespace tarnwick
