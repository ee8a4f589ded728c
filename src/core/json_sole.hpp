// The one-value argument forms several readers accept: an object whose only key is the given
// name, or an array of exactly one element.
#pragma once

#include <string_view>

#include "core/json.hpp"

namespace tarnwick::json {

// The object's value under `key` when that is its only key, the array's element when it has
// exactly one; null for anything else.
inline const Value* sole_value(const Value& value, std::string_view key) {
    if (value.is_object() && value.size() == 1) {
        const auto found = value.find(key);
        return found != value.end() ? &*found : nullptr;
    }
    if (value.is_array() && value.size() == 1) return &value.front();
    return nullptr;
}

}  // namespace tarnwick::json
