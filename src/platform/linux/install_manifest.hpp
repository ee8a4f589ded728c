// The list of the shell's own files in an install directory. An update replaces the directory
// as a whole, so it may do so only when everything there is listed: a user who installed into
// a shared directory (~/.local, /usr/local) would otherwise lose every other file in it.
//
// The file is text: the header line, then one path per line relative to the install
// directory, a directory's path ending in "/". scripts/install-user and scripts/package write
// the same form.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::platform::linux_desktop {

inline constexpr std::string_view kManifestName = ".tarnwick-manifest";
inline constexpr std::string_view kManifestHeader = "tarnwick-manifest 1";
// Far above what a release lists, and at most what the archive limit lets a tree hold.
inline constexpr std::size_t kMaxManifestBytes = 8u << 20;
inline constexpr std::size_t kMaxManifestEntries = 20000;

using Manifest = std::set<std::string>;

// A listed path: relative, no empty, "." or ".." component, no control character, and at most
// 4096 bytes; a trailing "/" marks a directory.
bool listable(std::string_view path);

Result<Manifest> read_manifest(std::string_view text);
std::string write_manifest(const Manifest& manifest);

// What is in dir now (the manifest itself left out), in the listed form, without following
// links. Fails when the tree cannot be read or holds a name that cannot be listed.
Result<Manifest> list_tree(const std::filesystem::path& dir);

// Why dir may not be replaced, or nothing: it lacks a readable manifest, or holds something
// the manifest does not list (the first such path in `foreign`).
struct TreeCheck {
    enum class Kind { Own, NoManifest, Foreign, Unreadable } kind = Kind::Own;
    std::string foreign;
};
TreeCheck check_own_tree(const std::filesystem::path& dir);

// Writes dir's manifest of what it holds now.
Result<void> write_tree_manifest(const std::filesystem::path& dir);

}  // namespace tarnwick::platform::linux_desktop
