#include "bridge/ipc_scheme.hpp"

#include <string>

#include "bridge/platform_ipc.hpp"

namespace tarnwick::platform_ipc {

void refuse_ipc_scheme(platform::Desktop& desktop) {
    desktop.register_uri_scheme(kIpcScheme, [](const std::string& /*uri*/) { return reject_uri(); });
}

}  // namespace tarnwick::platform_ipc
