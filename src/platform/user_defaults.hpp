// Small user preferences that outlive the process, by key.
#pragma once

#include <string>

#include "core/result.hpp"

namespace tarnwick::platform {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // The stored value; absent, unreadable or malformed reads as false.
    [[nodiscard]] virtual bool get_bool(const std::string& key) const = 0;
    virtual Result<void> set_bool(const std::string& key, bool value) = 0;
};

}  // namespace tarnwick::platform
