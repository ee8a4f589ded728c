// A system library the shell needs only for one rare feature, loaded when that feature first
// runs instead of at every start. Every library the program names for the loader is found,
// mapped and relocated before main(), and each one more makes every symbol lookup of the whole
// process a little longer: the updater's HTTP and archive libraries, with what they pull in,
// cost the start-up more than any other work of ours before the window.
#pragma once

#include <string>

#include "core/result.hpp"

namespace tarnwick::platform {

class SystemLibrary {
public:
    // By soname, through the same search the program loader uses. A library once opened stays
    // for the life of the process: its global state (libcurl's TLS set-up, for one) is never
    // torn down under a thread still using it.
    explicit SystemLibrary(const char* soname);

    // Binds one function; a missing one is remembered and reported by result().
    template <class Function>
    void bind(Function*& slot, const char* name) {
        slot = reinterpret_cast<Function*>(lookup(name));  // NOLINT: dlsym hands out addresses untyped
    }

    // Whether the library and every bound function were found; the failure names the first
    // thing missing, for the feature's own error to carry.
    Result<void> result() const;

private:
    void* lookup(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string missing_;
};

}  // namespace tarnwick::platform
