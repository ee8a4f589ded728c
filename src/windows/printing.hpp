// Native printing of generated-document windows.
#pragma once

#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"

namespace tarnwick::printing {

struct Session {
    std::string id;      // version-4 UUID naming this print
    std::string label;   // the generated-document window that prints
    bool close_requested = false;
};

struct PrintState {
    GuardedMutex<std::optional<Session>> session;
};

}  // namespace tarnwick::printing
