/*
 * Makes and records the directories an update builds beside an install directory, so that clean-up
 * can later remove only trees it can prove were made here. make_recorded_beside draws a random
 * name with fresh_name, adds it to the record file beside the directory through store, and only
 * then creates the directory; if the mkdir fails, it takes the name back out. The record is
 * re-read from disk on each attempt, so names that other runs added are kept. read_made and
 * staging_name make sure only lines that fit the naming pattern are ever acted on, and forget_gone
 * prunes names whose trees are gone.
 */
#include "platform/linux/made_trees.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/file_store.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateInfix = ".update-";
constexpr std::size_t kTempLength = 6;  // as mkdtemp's XXXXXX
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;

// For an install directory named "tarnwick", this gives ".tarnwick.update-made", placed in the
// same parent directory.
std::string record_name(const fs::path& dir) { return "." + dir.filename().string() + ".update-made"; }

Result<std::string> fresh_name(const fs::path& dir) {
    unsigned char random[kTempLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        return fail("The update could not be staged");
    }
    // For example ".tarnwick.update-" followed by six characters from kLetters, one for each
    // random byte.
    std::string name = "." + dir.filename().string() + std::string(kUpdateInfix);
    for (const unsigned char byte : random) name += kLetters[byte % kLetters.size()];
    return name;
}

Result<void> store(const fs::path& dir, const std::set<std::string>& names) {
    const std::string parent = dir.parent_path().string();
    // An empty set removes the record file rather than leaving a file that holds only the header.
    if (names.empty()) {
        files::remove_leftover(parent, record_name(dir));
        return {};
    }
    return files::replace_file(parent, record_name(dir), record_name(dir), write_made(names));
}

}  // namespace

bool staging_name(std::string_view install_name, std::string_view name) {
    // For install_name "tarnwick": prefix is 1 + 8 + 8 = 17, so a match is exactly 23 bytes long
    // and its last 6 must all be in kLetters.
    const std::size_t prefix = 1 + install_name.size() + kUpdateInfix.size();
    if (install_name.empty() || name.size() != prefix + kTempLength || name.front() != '.' ||
        name.substr(1, install_name.size()) != install_name ||
        name.substr(1 + install_name.size(), kUpdateInfix.size()) != kUpdateInfix) {
        return false;
    }
    return name.substr(prefix).find_first_not_of(kLetters) == std::string_view::npos;
}

std::set<std::string> read_made(std::string_view text, std::string_view install_name) {
    std::set<std::string> names;
    const std::size_t first = text.find('\n');
    // A missing or unknown header gives no names at all, so nothing is ever removed on the
    // strength of such a file.
    if (first == std::string_view::npos || text.substr(0, first) != kMadeHeader) return names;
    std::size_t at = first + 1;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // a line cut short is not a record
        const std::string_view line = text.substr(at, end - at);
        if (staging_name(install_name, line)) names.emplace(line);
        at = end + 1;
    }
    return names;
}

std::string write_made(const std::set<std::string>& names) {
    std::string text(kMadeHeader);
    text += '\n';
    for (const auto& name : names) {
        text += name;
        text += '\n';
    }
    return text;
}

fs::path made_record_of(const fs::path& dir) { return dir.parent_path() / record_name(dir); }

std::set<std::string> recorded_trees(const fs::path& dir) {
    const auto read = files::read_regular(made_record_of(dir).string(), kMaxMadeBytes);
    if (read.status != files::ReadStatus::ok) return {};
    return read_made(read.bytes, dir.filename().string());
}

Result<fs::path> make_recorded_beside(const fs::path& dir) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto name = fresh_name(dir);
        if (!name) return fail(std::move(name).error());
        std::set<std::string> names = recorded_trees(dir);
        // The name is already recorded, possibly by an earlier run, so another name is drawn
        // instead of making a second claim on it.
        if (!names.insert(*name).second) continue;
        // Recorded first: a kill after the mkdir must still leave a tree the clean-up may take.
        if (!store(dir, names)) return fail("The update could not be staged");
        const fs::path path = dir.parent_path() / *name;
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        const int error = errno;
        names.erase(*name);
        static_cast<void>(store(dir, names));
        // EEXIST means something unrecorded already holds the name, so the name is unrecorded and
        // a new one is tried; any other error ends the attempt.
        if (error != EEXIST) return fail("The update could not be staged");
    }
    return fail("The update could not be staged");
}

void forget_gone(const fs::path& dir) {
    std::set<std::string> names = recorded_trees(dir);
    const std::size_t before = names.size();
    std::error_code ignored;
    std::erase_if(names, [&](const std::string& name) {
        // symlink_status keeps a dangling link counted as present; a path that cannot be examined
        // gives a status that exists() rejects, so its name is dropped as well.
        return !fs::exists(fs::symlink_status(dir.parent_path() / name, ignored));
    });
    if (names.size() != before) static_cast<void>(store(dir, names));
}

}  // namespace tarnwick::platform::linux_desktop
