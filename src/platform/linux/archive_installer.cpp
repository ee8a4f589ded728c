#include "platform/linux/archive_installer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/file_store.hpp"
#include "platform/linux/install_manifest.hpp"
#include "platform/linux/made_trees.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateInfix = ".update-";
// The journal holds two such names and their line ends.
constexpr std::size_t kMaxJournalBytes = 4096;

std::string staging_prefix(const fs::path& dir) { return "." + dir.filename().string() + std::string(kUpdateInfix); }

// A staging or replaced tree of dir's: exactly ".<name>.update-" and mkdtemp's six letters or
// digits, so nothing else beside the install is ever taken for one.
bool leftover_name(const fs::path& dir, const std::string& name) { return staging_name(dir.filename().string(), name); }

fs::path journal_of(const fs::path& dir) { return dir.parent_path() / (staging_prefix(dir) + "journal"); }

// Recorded beside the install before it is made: the record is what lets the clean-up take it.
Result<fs::path> make_beside(const fs::path& dir) { return make_recorded_beside(dir); }

// Removes a tree even where the archive left a directory its owner could not enter or write.
void remove_tree(const fs::path& path) {
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::directory_iterator it(path, ignored), end; it != end; it.increment(ignored)) {
            if (fs::is_directory(it->symlink_status(ignored))) remove_tree(it->path());
        }
    }
    fs::remove_all(path, ignored);
}

// The journal of a two-rename replacement: which tree comes in and where the installed one
// goes, on disk before the first rename, so a start after a kill between them can finish.
// Written beside and renamed over, as the settings files are: a link or FIFO left at its name is
// replaced, never written through or waited on.
bool write_journal(const fs::path& dir, const fs::path& incoming, const fs::path& aside) {
    const std::string name = journal_of(dir).filename().string();
    const std::string text = incoming.filename().string() + '\n' + aside.filename().string() + '\n';
    return files::replace_file(dir.parent_path().string(), name, name, text).has_value();
}

// Puts incoming in dir's place and gives where the tree that was there went.
Result<fs::path> swap_in(const fs::path& incoming, const fs::path& dir, const InstallOptions& options) {
    // One atomic exchange where the file system offers it, so there is no moment without an
    // installed application.
    if (options.exchange && renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
        return incoming;
    }
    // Elsewhere (NFS, some ZFS) two renames, journalled: a kill between them leaves no install
    // directory, and the next start puts one back (tidy_beside).
    auto aside = make_beside(dir);
    if (!aside) return fail(std::move(aside).error());
    std::error_code ignored;
    if (!write_journal(dir, incoming, *aside)) {
        fs::remove(*aside, ignored);
        fs::remove(journal_of(dir), ignored);
        return fail("The installed application could not be replaced");
    }
    if (rename(dir.c_str(), aside->c_str()) != 0) {
        fs::remove(*aside, ignored);
        fs::remove(journal_of(dir), ignored);
        return fail("The installed application could not be replaced");
    }
    if (options.between_renames && !options.between_renames()) return fail("The install was interrupted");
    if (rename(incoming.c_str(), dir.c_str()) != 0) {
        rename(aside->c_str(), dir.c_str());
        fs::remove(journal_of(dir), ignored);
        return fail("The installed application could not be replaced");
    }
    fs::remove(journal_of(dir), ignored);
    return *aside;
}

// The program the restart will run: a regular file its owner may execute, reached through real
// directories only, so the restart can neither fail on it nor be sent outside the tree.
Result<void> runnable(const fs::path& tree, const fs::path& program) {
    fs::path at = tree;
    struct stat info {};
    for (const auto& part : program.parent_path()) {
        at /= part;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return fail("The update archive does not hold the application");
        }
    }
    at = tree / program;
    if (::lstat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail("The update archive does not hold the application");
    }
    if ((info.st_mode & S_IXUSR) == 0 || ::access(at.c_str(), X_OK) != 0) {
        return fail("The application in the update archive is not executable");
    }
    return {};
}

std::string with_dir(std::string_view text, const fs::path& dir) {
    std::string out(text);
    const auto at = out.find("{dir}");
    if (at != std::string::npos) out.replace(at, 5, dir.string());
    return out;
}

}  // namespace

ArchiveInstaller::ArchiveInstaller(fs::path install_dir, fs::path program, InstallOptions options)
    : install_dir_(std::move(install_dir)), program_(std::move(program)), options_(std::move(options)) {}

Result<void> ArchiveInstaller::ready() {
    std::error_code error;
    const fs::path dir = fs::canonical(install_dir_, error);
    if (error || !fs::is_directory(dir, error)) return fail(with_dir(kInstallMissingText, install_dir_));
    // Replacing the directory needs the right to write both it and its parent; anything else
    // is an install the system's package manager owns.
    if (access(dir.c_str(), W_OK) != 0 || access(dir.parent_path().c_str(), W_OK) != 0) {
        return fail(with_dir(kNotWritableText, dir));
    }
    const TreeCheck own = check_own_tree(dir);
    switch (own.kind) {
        case TreeCheck::Kind::Own:
            return {};
        case TreeCheck::Kind::NoManifest:
            return fail(with_dir(kNoManifestText, dir));
        case TreeCheck::Kind::Unreadable:
            return fail(with_dir(kUnreadableText, dir));
        case TreeCheck::Kind::Foreign: {
            std::string text = with_dir(kForeignFilesText, dir);
            text.replace(text.find("{file}"), 6, (dir / own.foreign).string());
            return fail(std::move(text));
        }
    }
    return fail(with_dir(kUnreadableText, dir));
}

Result<void> ArchiveInstaller::install(std::span<const std::uint8_t> archive_bytes) {
    auto can = ready();
    if (!can) return can;
    std::error_code error;
    const fs::path dir = fs::canonical(install_dir_, error);
    if (error) return fail(with_dir(kInstallMissingText, install_dir_));
    auto staging = make_beside(dir);
    if (!staging) return fail(std::move(staging).error());
    // mkdtemp makes it private; once swapped in it reads like an install, and never wider
    // (the directory it replaces may have been left writable by others).
    fs::permissions(*staging, fs::perms(0755), error);
    auto extracted = extract_archive(archive_bytes, *staging, options_.limits);
    if (extracted) extracted = runnable(*staging, program_);
    if (extracted) extracted = write_tree_manifest(*staging);
    if (!extracted) {
        remove_tree(*staging);
        forget_gone(dir);
        return extracted;
    }
    auto moved = swap_in(*staging, dir, options_);
    if (!moved) {
        if (fs::exists(dir, error)) remove_tree(*staging);
        forget_gone(dir);
        return fail(std::move(moved).error());
    }
    replaced_ = std::move(*moved);
    return {};
}

Result<void> ArchiveInstaller::revert() {
    if (!replaced_) return fail("No replaced installation is kept");
    std::error_code error;
    const fs::path dir = fs::canonical(install_dir_, error);
    if (error) return fail(with_dir(kInstallMissingText, install_dir_));
    auto moved = swap_in(*replaced_, dir, options_);
    if (!moved) return fail(std::move(moved).error());
    replaced_.reset();
    return {};
}

std::optional<fs::path> own_install_dir() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.parent_path().filename() != "bin") return std::nullopt;
    return program.parent_path().parent_path();
}

fs::path installed_tree(const fs::path& running) {
    const std::string name = running.filename().string();
    const std::size_t infix = name.rfind(kUpdateInfix);
    if (name.size() < 2 || name.front() != '.' || infix == std::string::npos || infix < 2) return running;
    const fs::path candidate = running.parent_path() / name.substr(1, infix - 1);
    return leftover_name(candidate, name) ? candidate : running;
}

void finish_interrupted(const fs::path& install_dir) {
    std::error_code error;
    const fs::path parent = install_dir.parent_path();
    const fs::path journal = journal_of(install_dir);
    if (!fs::exists(fs::symlink_status(journal, error))) {
        files::remove_temporaries(parent.string(), journal.filename().string());
        return;
    }
    // Read as the manifest is: a link, FIFO or device in the journal's place is refused (read
    // as no names) rather than followed, waited on or read without end.
    const files::ReadOutcome read = files::read_regular(journal.string(), kMaxJournalBytes);
    std::string incoming;
    std::string aside;
    if (read.status == files::ReadStatus::ok) {
        std::istringstream in(read.bytes);
        std::getline(in, incoming);
        std::getline(in, aside);
    }
    // Killed between the renames: the installed tree is back first, since it ran before;
    // the incoming one completes the replacement when that is gone.
    if (!fs::exists(fs::symlink_status(install_dir, error))) {
        for (const auto& name : {aside, incoming}) {
            if (!leftover_name(install_dir, name)) continue;
            const fs::path tree = parent / name;
            if (check_own_tree(tree).kind == TreeCheck::Kind::NoManifest) continue;
            if (rename(tree.c_str(), install_dir.c_str()) == 0) break;
        }
    }
    if (fs::exists(fs::symlink_status(install_dir, error))) fs::remove(journal, error);
    // What a kill while the journal was being written left.
    files::remove_temporaries(parent.string(), journal.filename().string());
}

void tidy_beside(const fs::path& install_dir, const fs::path& running_from) {
    std::error_code error;
    const fs::path parent = install_dir.parent_path();
    finish_interrupted(install_dir);
    // Only beside a tree that is provably the shell's own.
    if (check_own_tree(install_dir).kind == TreeCheck::Kind::NoManifest) return;
    const std::set<std::string> made = recorded_trees(install_dir);
    // Listed before anything is removed: removing a whole release can take a while, and a
    // staging directory an install makes meanwhile is not a leftover.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!leftover_name(install_dir, path.filename().string())) continue;
        if (!made.contains(path.filename().string())) continue;  // fits the pattern, but not the shell's
        std::error_code ignored;
        if (!fs::is_directory(it->symlink_status(ignored))) continue;
        if (fs::equivalent(path, running_from, ignored)) continue;
        leftovers.push_back(path);
    }
    for (const auto& path : leftovers) remove_tree(path);
    forget_gone(install_dir);
}

}  // namespace tarnwick::platform::linux_desktop
