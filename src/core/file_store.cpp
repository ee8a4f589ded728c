#include "core/file_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/log.hpp"

namespace tarnwick::files {

namespace {

// Closes the descriptor when the scope ends.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a deferred write error shows here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The characters mkostemp puts in place of "XXXXXX" (and GLib's temporaries use as well).
constexpr std::size_t kUniqueLength = 6;

bool unique_suffix(std::string_view text) {
    if (text.size() != kUniqueLength) return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Unlinks a name unless it is a folder; never follows a link (unlink removes the link itself).
void unlink_unless_folder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
    static_cast<void>(::unlink(path.c_str()));
}

}  // namespace

Result<void> make_private_dirs(const std::string& dir) {
    if (dir.empty()) return fail("The folder name is empty.");
    // Walk down from the root, creating what is missing.
    for (std::size_t end = 1; end <= dir.size(); ++end) {
        if (end != dir.size() && dir[end] != '/') continue;
        const std::string prefix = dir.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("The folder " + dir + " could not be created.");
        }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail("The folder " + dir + " could not be created.");
    }
    return {};
}

Result<void> replace_file(const std::string& dir, std::string_view temp_name, std::string_view name,
                          std::string_view bytes) {
    std::string temp = dir + "/" + std::string(temp_name) + "." + std::string(kUniqueLength, 'X');
    const std::string target = dir + "/" + std::string(name);
    // mkostemp creates the name exclusively (O_CREAT | O_EXCL, mode 0600): whatever already
    // sits at a name it tries, a link or another process's temporary, is never opened.
    Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0) return fail("A temporary file could not be created in " + dir + ".");
    // Flushed before the rename: otherwise a crash soon after could leave the new name pointing
    // at an empty file.
    if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close()) {
        static_cast<void>(::unlink(temp.c_str()));
        return fail("The file " + target + " could not be written.");
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        static_cast<void>(::unlink(temp.c_str()));
        return fail("The file " + target + " could not be replaced.");
    }
    // The rename itself lasts only once the directory is flushed; a failure here loses nothing
    // that was there before.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) static_cast<void>(::fsync(folder.get()));
    return {};
}

void remove_temporaries(const std::string& dir, std::string_view temp_name) {
    const std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
    if (!listing) return;
    const std::string prefix = std::string(temp_name) + ".";
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view entry_name(entry->d_name);
        if (entry_name.size() <= prefix.size() || entry_name.substr(0, prefix.size()) != prefix) continue;
        if (!unique_suffix(entry_name.substr(prefix.size()))) continue;
        unlink_unless_folder(dir + "/" + std::string(entry_name));
    }
}

void remove_leftover(const std::string& dir, std::string_view name) {
    unlink_unless_folder(dir + "/" + std::string(name));
}

ReadOutcome read_regular(const std::string& path, std::size_t limit, Links links) {
    ReadOutcome outcome;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, forever.
    const int follow = links == Links::follow ? 0 : O_NOFOLLOW;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | follow | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT) outcome.status = ReadStatus::missing;
        return outcome;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return outcome;
    if (static_cast<unsigned long long>(info.st_size) > limit) return outcome;
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return outcome;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) return outcome;
    bytes.resize(filled);
    outcome.status = ReadStatus::ok;
    outcome.bytes = std::move(bytes);
    return outcome;
}

Result<void> keep_unreadable_aside(const std::string& dir, std::string_view name, std::size_t limit,
                                   const std::function<bool(std::string_view)>& valid) {
    const std::string path = dir + "/" + std::string(name);
    const ReadOutcome read = read_regular(path, limit);
    if (read.status == ReadStatus::missing || (read.status == ReadStatus::ok && valid(read.bytes))) return {};
    const std::string aside = path + ".unreadable";
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return fail("The unreadable file " + path + " could not be kept.");
    log::line("unreadable " + std::string(name) + " kept as " + aside);
    return {};
}

Result<std::string> read_bounded(const std::string& path, std::size_t limit) {
    ReadOutcome outcome = read_regular(path, limit);
    switch (outcome.status) {
        case ReadStatus::ok:
            return std::move(outcome.bytes);
        case ReadStatus::missing:
            return fail("The file " + path + " could not be opened.");
        case ReadStatus::refused:
            break;
    }
    return fail("The file " + path + " could not be read.");
}

}  // namespace tarnwick::files
