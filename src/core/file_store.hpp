// Small files the shell keeps in its configuration directory (window geometry, preferences).
//
// A file is replaced by writing a temporary file beside it, flushing it to disk and renaming it
// over the old one, so a crash or a full disk leaves either the old file or the new one, never a
// truncated one. Directories are created private to the user: they hold the user's settings.
// Everything here refuses to follow a link or to block on something that is not a plain file:
// the folder is the user's, but what sits in it may have been put there by anything.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::files {

// Creates the directory and every missing parent with mode 0700 (existing ones are left as
// they are).
Result<void> make_private_dirs(const std::string& dir);

// Writes the bytes to a fresh temporary "dir/<temp_name>.XXXXXX" (created exclusively, so no
// file, link or hard link already there is ever written through), flushes it, then renames it
// over dir/name in one step and flushes the directory. On failure the old dir/name is untouched
// and the temporary is removed; only a kill mid-write leaves one, for remove_temporaries.
Result<void> replace_file(const std::string& dir, std::string_view temp_name, std::string_view name,
                          std::string_view bytes);

// Removes what an interrupted replace_file left: every "dir/<temp_name>.XXXXXX" that is not a
// folder. Best effort; quiet.
void remove_temporaries(const std::string& dir, std::string_view temp_name);

// Removes dir/name unless it is a folder: a temporary under a fixed name that older builds
// wrote. Best effort; quiet.
void remove_leftover(const std::string& dir, std::string_view name);

enum class ReadStatus {
    ok,
    missing,  // no file of that name
    refused,  // a link, FIFO, device or folder; larger than the limit; unreadable
};

struct ReadOutcome {
    ReadStatus status = ReadStatus::refused;
    std::string bytes;  // the whole file when ok
};

// Whether a link in the file's place is refused (the shell's own files: nothing of ours is a
// link) or followed (a system file such as /etc/os-release, which distributions make a link).
enum class Links { refuse, follow };

// The whole file when it is a regular file of at most `limit` bytes (not a link to one, unless
// links are followed). The open never blocks (a FIFO in its place is refused, not waited on) and
// the size is checked before and while reading, so a growing file cannot slip through.
ReadOutcome read_regular(const std::string& path, std::size_t limit, Links links = Links::refuse);

// Before a settings file is replaced: a dir/name that is there but cannot be read (refused by
// read_regular within `limit`) or whose text `valid` refuses is renamed to dir/name.unreadable,
// replacing an older one, so what the user had is kept beside the new file instead of being
// overwritten; a log line says so. Fails only when such a file cannot be moved.
Result<void> keep_unreadable_aside(const std::string& dir, std::string_view name, std::size_t limit,
                                   const std::function<bool(std::string_view)>& valid);

// read_regular as a result: fails for a missing or refused file.
Result<std::string> read_bounded(const std::string& path, std::size_t limit);

}  // namespace tarnwick::files
