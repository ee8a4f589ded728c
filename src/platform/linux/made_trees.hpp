// The record of the trees the shell (and scripts/install-user) made beside an install
// directory: the staging tree of an update, and the tree an update moved aside.
//
// A name alone proves nothing: a user's ".tarnwick.update-backup" or a copy of the install fits
// the pattern of a staging tree. So a name is written into the record before the directory is
// made, and only a recorded name that still fits the pattern is ever removed. The record names
// a place, not a tree, so the proof holds after an atomic exchange moves the old tree into the
// staging name.
//
// The file ".<name>.update-made" sits beside the install directory: the header line, then one
// name a line. scripts/lib.sh reads and writes the same form.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::platform::linux_desktop {

inline constexpr std::string_view kMadeHeader = "tarnwick-update-made 1";
// A few names at a time are ever recorded; the bound keeps a hostile file from costing memory.
inline constexpr std::size_t kMaxMadeBytes = 64u << 10;

// Whether name is a staging name of the install directory called install_name: exactly
// ".<install_name>.update-" and six letters or digits.
bool staging_name(std::string_view install_name, std::string_view name);

// The recorded names of the record's text that are staging names of install_name; lines that
// are not are dropped (a record is never trusted further than the pattern).
std::set<std::string> read_made(std::string_view text, std::string_view install_name);
std::string write_made(const std::set<std::string>& names);

// The record's path beside dir.
std::filesystem::path made_record_of(const std::filesystem::path& dir);

// The names recorded beside dir; none when the record is missing, not a regular file, or too
// large.
std::set<std::string> recorded_trees(const std::filesystem::path& dir);

// Records a fresh staging name beside dir and then makes the directory (mode 0700).
Result<std::filesystem::path> make_recorded_beside(const std::filesystem::path& dir);

// Drops from the record the names nothing is at any more; the record goes with the last one.
void forget_gone(const std::filesystem::path& dir);

}  // namespace tarnwick::platform::linux_desktop
