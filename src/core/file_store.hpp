// Small files the shell keeps in its configuration directory (window geometry, preferences).
//
// A file is replaced by writing a temporary file beside it, flushing it to disk and renaming it
// over the old one, so a crash or a full disk leaves either the old file or the new one, never a
// truncated one. Directories are created private to the user: they hold the user's settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::files {

// Creates the directory and every missing parent with mode 0700 (existing ones are left as
// they are).
Result<void> make_private_dirs(const std::string& dir);

// Writes the bytes to dir/temp_name (replacing a leftover file of that name), flushes it, then
// renames it over dir/name in one step and flushes the directory. On failure the old dir/name is
// untouched; a temporary file may be left behind for the next write to replace.
Result<void> replace_file(const std::string& dir, std::string_view temp_name, std::string_view name,
                          std::string_view bytes);

// The whole file when it holds at most `limit` bytes; fails for a missing, unreadable or larger
// file (the size is checked before and while reading, so a growing file cannot slip through).
Result<std::string> read_bounded(const std::string& path, std::size_t limit);

}  // namespace tarnwick::files
