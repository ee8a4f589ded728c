// Unpacks an update archive (a gzip-compressed tar) into an empty staging directory, refusing
// everything a release never holds. The archive is signed, so these are a second line: a
// mistake or a compromised build machine must still not reach outside the tree, leave a
// program others may replace, or fill the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::platform::linux_desktop {

// What an archive may expand to; a release is about 51 MB in a few hundred entries.
inline constexpr std::uint64_t kMaxExpandedBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t kMaxArchiveEntries = 20000;

struct ExtractLimits {
    std::uint64_t max_bytes = kMaxExpandedBytes;
    std::size_t max_entries = kMaxArchiveEntries;
};

// Into target, an existing empty directory. Refuses absolute names, ".." components, control
// characters in names, hard links, special files, and links that lead out of the tree (through
// earlier links too). The limits are checked from each entry's header before anything of it
// is written. Set-id and sticky bits and group/other write are dropped; directories end at
// most 0755 (and always open to their owner, so the tree can be removed again).
Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
                             const ExtractLimits& limits = {});

// Whether path (relative to the tree's root, "/"-separated) stays inside the tree when every
// link in links (relative path -> target) is followed, however many lead through each other.
bool stays_inside(const std::map<std::string, std::string, std::less<>>& links, std::string_view path);

// Every link in the tree on disk, checked together with stays_inside.
Result<void> check_links(const std::filesystem::path& root);

}  // namespace tarnwick::platform::linux_desktop
