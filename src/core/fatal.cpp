/*
 * Flushes stderr before _Exit, which skips stdio cleanup and atexit handlers.
 */
#include "core/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarnwick {

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(kFatalStatus);
}

}  // namespace tarnwick
