#include "core/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
    const std::string temp = dir + "/" + std::string(temp_name);
    const std::string target = dir + "/" + std::string(name);
    Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) return fail("The file " + temp + " could not be created.");
    // Flushed before the rename: otherwise a crash soon after could leave the new name pointing
    // at an empty file.
    if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close()) {
        return fail("The file " + temp + " could not be written.");
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) return fail("The file " + target + " could not be replaced.");
    // The rename itself lasts only once the directory is flushed; a failure here loses nothing
    // that was there before.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) static_cast<void>(::fsync(folder.get()));
    return {};
}

Result<std::string> read_bounded(const std::string& path, std::size_t limit) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail("The file " + path + " could not be opened.");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("The file " + path + " could not be read.");
    if (static_cast<unsigned long long>(info.st_size) > limit) return fail("The file " + path + " is too large.");
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("The file " + path + " could not be read.");
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) return fail("The file " + path + " is too large.");
    bytes.resize(filled);
    return bytes;
}

}  // namespace tarnwick::files
