// Replaces the installed application with the contents of a verified update archive.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"

namespace tarnwick::platform {

class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Either the whole installation is replaced or nothing of it is; the running program is not
    // restarted here. Never asks for administrator rights.
    virtual Result<void> install(std::span<const std::uint8_t> archive) = 0;
};

}  // namespace tarnwick::platform
