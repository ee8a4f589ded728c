#include "platform/system_library.hpp"

#include <dlfcn.h>

namespace tarnwick::platform {

SystemLibrary::SystemLibrary(const char* soname) : soname_(soname) {
    // Local: its symbols serve only the pointers bound here and never interpose on anything
    // else in the process. Now: a missing function shows up at load, not in the middle of work.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) missing_ = soname_;
}

void* SystemLibrary::lookup(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* found = dlsym(handle_, name);
    if (found == nullptr && missing_.empty()) missing_ = soname_ + " (" + name + ")";
    return found;
}

Result<void> SystemLibrary::result() const {
    if (missing_.empty()) return {};
    return fail("A system library is missing: " + missing_);
}

}  // namespace tarnwick::platform
