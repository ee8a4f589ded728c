// Small user preferences that outlive the process, by key.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::platform {

// The desktop keeps the user defaults in this file of the application's configuration folder;
// its interrupted writes leave "<name>.XXXXXX" temporaries beside it.
inline constexpr std::string_view kUserDefaultsFileName = "user-defaults.ini";

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // The stored value; absent, unreadable or malformed reads as false.
    [[nodiscard]] virtual bool get_bool(const std::string& key) const = 0;
    virtual Result<void> set_bool(const std::string& key, bool value) = 0;
};

}  // namespace tarnwick::platform
