/*
 * Holds the out-of-line parts of the registry: demangled type names for messages, the abort path,
 * destruction in reverse registration order and the ordered list of names.
 */
#include "core/registry.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwick {

namespace {
std::string demangle(const char* mangled) {
    int status = 0;
    // The buffer comes from malloc and is freed with free; on failure the raw mangled name is
    // kept.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    std::free(demangled);
    return name;
}
}  // namespace

std::string type_name(const std::type_info& info) { return demangle(info.name()); }

void programming_error(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

Registry::~Registry() {
    // The destructor runs in reverse, so each instance is destroyed before any registered earlier
    // than it.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        const Entry& entry = entries_.at(*it);
        entry.destroy(entry.instance);
    }
}

std::vector<std::string> Registry::order() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> names;
    names.reserve(order_.size());
    for (const auto& key : order_) names.push_back(demangle(key.name()));
    return names;
}

}  // namespace tarnwick
