#include "core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnwick::log {

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("TARNWICK_LOG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void line(std::string_view text) {
    if (!enabled()) return;
    std::fprintf(stderr, "tarnwick: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace tarnwick::log
