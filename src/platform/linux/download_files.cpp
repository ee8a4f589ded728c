#include "platform/linux/download_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8.hpp"
#include "core/uuid.hpp"

namespace tarnwick::platform::download_files {

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kNewFile = 0666;
constexpr std::size_t kCopyBuffer = 8192;

std::string because(std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    text += '.';
    return text;
}

// Closes a descriptor once, on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            (void)close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { (void)close(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    // 0, or the errno of a failed close.
    int close() {
        if (fd_ < 0) return 0;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

bool all_hex(std::string_view text) {
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool uuid_text(std::string_view text) {
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == 32) return all_hex(text);
    if (text.size() == 36) return uuid::parse_hyphenated(text).has_value();
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        return uuid::parse_hyphenated(text.substr(1, 36)).has_value();
    }
    if (text.size() == kUrn.size() + 36 && text.substr(0, kUrn.size()) == kUrn) {
        return uuid::parse_hyphenated(text.substr(kUrn.size())).has_value();
    }
    return false;
}

// One folder level, private when we make it.
Result<void> make_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), kPrivateFolder) == 0 || errno == EEXIST) return {};
    return fail(because("The download folder could not be created", errno));
}

}  // namespace

Result<std::filesystem::path> staging_folder(const std::filesystem::path& cache_dir) {
    if (cache_dir.empty() || !cache_dir.is_absolute()) return fail("The cache directory is unavailable.");
    std::filesystem::path partial;
    for (const auto& part : cache_dir) {
        partial /= part;
        if (partial == partial.root_path()) continue;
        auto made = make_folder(partial);
        if (!made) return fail(made.error());
    }
    std::filesystem::path folder = cache_dir / kStagingFolder;
    auto made = make_folder(folder);
    if (!made) return fail(made.error());

    // An existing folder may be one an older build made readable for everyone, or something
    // that is not ours at all; exports are never staged there.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return fail(because("The download folder is unavailable", errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return fail("The download folder is not a private folder of this user.");
    }
    if ((info.st_mode & 07777) != kPrivateFolder && ::chmod(folder.c_str(), kPrivateFolder) != 0) {
        return fail(because("The download folder could not be made private", errno));
    }
    return folder;
}

std::string staged_name(std::string_view uuid_text) {
    std::string name(uuid_text);
    name += kStagedExtension;
    return name;
}

bool staged_entry(std::string_view name) {
    if (name.size() > kPartialSuffix.size() && name.substr(name.size() - kPartialSuffix.size()) == kPartialSuffix) {
        name.remove_suffix(kPartialSuffix.size());
    }
    if (name.size() <= kStagedExtension.size()) return false;
    if (name.substr(name.size() - kStagedExtension.size()) != kStagedExtension) return false;
    const std::string_view stem = name.substr(0, name.size() - kStagedExtension.size());
    return utf8::valid(stem) && uuid_text(stem);
}

bool staged_file(const std::filesystem::path& staged) {
    struct stat info {};
    return ::lstat(staged.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void discard_staged(const std::filesystem::path& staged) {
    (void)::unlink(staged.c_str());
    std::string partial = staged.string();
    partial += kPartialSuffix;
    (void)::unlink(partial.c_str());
}

namespace {

// The copy's bytes, from one descriptor to the other, flushed to disk. 0 or the errno, with the
// failing step.
int copy_bytes(int in, int out, const char*& step) {
    std::array<char, kCopyBuffer> buffer{};
    step = "The export could not be read";
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                step = "The export could not be written";
                return errno;
            }
            written += put;
        }
    }
    if (::fsync(out) != 0) {
        step = "The export could not be flushed to disk";
        return errno;
    }
    return 0;
}

// A file being written beside the destination, under no name the user chose: without a name at
// all where the file system can (O_TMPFILE, so a kill leaves nothing behind), else under a fresh
// hidden name made exclusively.
struct Staging {
    Descriptor file{-1};
    std::optional<std::filesystem::path> named;  // none for an unnamed file
};

Result<Staging> open_beside(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    Staging staging;
    staging.file = Descriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFile));
    if (staging.file.ok()) return staging;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path name = folder / ("." + destination.filename().string() + "." + uuid::v4() + ".part");
        // O_EXCL: never a name that exists, never through a link.
        staging.file = Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFile));
        if (staging.file.ok()) {
            staging.named = std::move(name);
            return staging;
        }
        if (errno != EEXIST) break;
    }
    return fail(because("The export could not be created", errno));
}

// Gives the finished file the destination's name, failing when the name exists (never
// replacing it). 0 or the errno.
int name_it(Staging& staging, const std::filesystem::path& destination) {
    if (!staging.named) {
        const std::string self = "/proc/self/fd/" + std::to_string(staging.file.get());
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    if (::link(staging.named->c_str(), destination.c_str()) == 0) {
        (void)::unlink(staging.named->c_str());
        staging.named.reset();
        return 0;
    }
    const int refused = errno;
    // ENOTSUP and EOPNOTSUPP are one value on Linux.
    if (refused != EPERM && refused != EOPNOTSUPP && refused != EMLINK) return refused;
    // A file system without hard links: a rename that refuses to replace.
    if (::renameat2(AT_FDCWD, staging.named->c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        return errno;
    }
    staging.named.reset();
    return 0;
}

}  // namespace

Result<void> copy_new(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // Without blocking and only a regular file: anything could have been put in the staging
    // folder in its place, and a FIFO would hold the copy for ever.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!in.ok()) return fail(because("The staged export could not be opened", errno));
    struct stat staged {};
    if (::fstat(in.get(), &staged) != 0 || !S_ISREG(staged.st_mode)) {
        return fail(because("The staged export could not be opened", EINVAL));
    }
    // Refused before any byte is copied; the naming at the end checks again, without a gap.
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) == 0) return fail(because("The export could not be created", EEXIST));

    // Written under no name the user chose and named only once whole: a kill mid-copy leaves
    // nothing, never a truncated file, under the chosen name.
    auto staging = open_beside(destination);
    if (!staging) return fail(std::move(staging).error());
    const char* step = "The export could not be written";
    int error = copy_bytes(in.get(), staging->file.get(), step);
    if (error == 0) {
        error = name_it(*staging, destination);
        step = "The export could not be created";
    }
    // The bytes are on disk already (fsync): a late close error loses nothing.
    (void)staging->file.close();
    if (staging->named) (void)::unlink(staging->named->c_str());
    if (error == 0) return {};
    return fail(because(step, error));
}

std::size_t cleanup(const std::optional<std::filesystem::path>& cache_dir) {
    if (!cache_dir || cache_dir->empty()) return 0;
    const std::filesystem::path folder = *cache_dir / kStagingFolder;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    std::size_t seen = 0;
    std::size_t removed = 0;
    while (seen < kCleanupLimit) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        ++seen;
        // Relative to the open folder, so a folder swapped for a link meanwhile changes nothing.
        if (staged_entry(name) && ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace tarnwick::platform::download_files
