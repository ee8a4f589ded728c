/*
 * Names the build's architecture at compile time and lists the feed's platform keys for it.
 */
#include "platform/update_values.hpp"

namespace tarnwick::platform {

const char* build_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "Unknown architecture: the update feed has no name for it"
#endif
}

UpdateValues linux_update_values() {
    const std::string arch = build_architecture();
    // On x86_64 the keys are "linux-x86_64-app" and then "linux-x86_64".
    return {"/linux/pilot/latest.json", {"linux-" + arch + "-app", "linux-" + arch}};
}

}  // namespace tarnwick::platform
