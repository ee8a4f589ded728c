// Replaces the installed application with the contents of a verified update archive.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"

namespace tarnwick::platform {

class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Whether an install could replace the installation now, asked before anything is
    // downloaded and again before the install; the error says why not and what to do.
    virtual Result<void> ready() = 0;
    // Either the whole installation is replaced or nothing of it is; the running program is not
    // restarted here. Never asks for administrator rights. The replaced installation is kept
    // aside until the next start, so revert() can put it back.
    virtual Result<void> install(std::span<const std::uint8_t> archive) = 0;
    // Puts back the installation the last successful install replaced: the new program could
    // not be started.
    virtual Result<void> revert() = 0;
};

}  // namespace tarnwick::platform
