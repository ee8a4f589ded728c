#include "core/thread_check.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarnwick {

void check_main_thread(bool on_main_thread, std::string_view function) {
    if (on_main_thread) return;
    std::fprintf(stderr, "%.*s must run on the main thread\n", static_cast<int>(function.size()), function.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tarnwick
