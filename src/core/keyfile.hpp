// The small key file the user defaults live in:
//
//   [Tarnwick]
//   TarnwickCommsIncomingNotifications=true
//
// It is outside input (the user, another program or a crash may have left anything there), so
// the reader refuses whatever it cannot take exactly, and a refused file reads as nothing set.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::keyfile {

inline constexpr std::size_t kMaxBytes = 64 * 1024;
inline constexpr std::string_view kGroup = "Tarnwick";

struct Group {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // in file order, keys unique
    friend bool operator==(const Group&, const Group&) = default;
};

struct KeyFile {
    std::vector<Group> groups;  // in file order, names unique
    friend bool operator==(const KeyFile&, const KeyFile&) = default;

    [[nodiscard]] std::optional<std::string> get(std::string_view group, std::string_view key) const;
    // Replaces the value in place, or adds the key (and the group) at the end.
    void set(std::string_view group, std::string_view key, std::string value);
};

// Blank lines and lines starting with '#' are skipped; every other line is a "[group]" header
// or a "key=value" entry inside a group. Keys are letters, digits, '-', '_' and '.'; values
// hold no control characters. Refused: anything else, a repeated group or key, more than
// kMaxBytes, text that is not UTF-8.
Result<KeyFile> read(std::string_view text);

// The text read() gives back the same KeyFile from (comments and blank lines are not kept).
std::string write(const KeyFile& file);

// A boolean entry: "true" or "1" is true; anything else, a missing key or a refused file is
// false.
bool read_bool(std::string_view text, std::string_view group, std::string_view key);

}  // namespace tarnwick::keyfile
