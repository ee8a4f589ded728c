#include "platform/linux/archive_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/system_library.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// libarchive, bound when an update is first unpacked: see system_library.hpp.
struct LibArchive {
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_open_memory) read_open_memory = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_write_disk_new) write_disk_new = nullptr;
    decltype(&::archive_write_disk_set_options) write_disk_set_options = nullptr;
    decltype(&::archive_write_header) write_header = nullptr;
    decltype(&::archive_write_data_block) write_data_block = nullptr;
    decltype(&::archive_write_finish_entry) write_finish_entry = nullptr;
    decltype(&::archive_write_close) write_close = nullptr;
    decltype(&::archive_write_free) write_free = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_symlink) entry_symlink = nullptr;
    decltype(&::archive_entry_copy_pathname) entry_copy_pathname = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
};

// Loaded once, by whichever thread is first; null when libarchive is missing.
const LibArchive* libarchive() {
    static const LibArchive* const loaded = []() -> const LibArchive* {
        static SystemLibrary library("libarchive.so.13");
        static LibArchive bound;
        library.bind(bound.read_new, "archive_read_new");
        library.bind(bound.read_free, "archive_read_free");
        library.bind(bound.read_support_filter_gzip, "archive_read_support_filter_gzip");
        library.bind(bound.read_support_format_tar, "archive_read_support_format_tar");
        library.bind(bound.read_open_memory, "archive_read_open_memory");
        library.bind(bound.read_next_header, "archive_read_next_header");
        library.bind(bound.read_data_block, "archive_read_data_block");
        library.bind(bound.write_disk_new, "archive_write_disk_new");
        library.bind(bound.write_disk_set_options, "archive_write_disk_set_options");
        library.bind(bound.write_header, "archive_write_header");
        library.bind(bound.write_data_block, "archive_write_data_block");
        library.bind(bound.write_finish_entry, "archive_write_finish_entry");
        library.bind(bound.write_close, "archive_write_close");
        library.bind(bound.write_free, "archive_write_free");
        library.bind(bound.entry_pathname, "archive_entry_pathname");
        library.bind(bound.entry_filetype, "archive_entry_filetype");
        library.bind(bound.entry_hardlink, "archive_entry_hardlink");
        library.bind(bound.entry_symlink, "archive_entry_symlink");
        library.bind(bound.entry_copy_pathname, "archive_entry_copy_pathname");
        library.bind(bound.entry_size, "archive_entry_size");
        return library.result() ? &bound : nullptr;
    }();
    return loaded;
}

struct ReadDeleter {
    void operator()(archive* a) const { libarchive()->read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { libarchive()->write_free(a); }
};

// A name that stays inside the tree: relative, no ".." component, not empty.
bool contained(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t end = name.find('/', at);
        const std::string_view part = name.substr(at, end == std::string_view::npos ? end : end - at);
        if (part == "..") return false;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return true;
}

// A symbolic link may point within the tree only: relative, and its ".." components never
// climbing above the tree's root from where the link sits.
bool link_contained(const fs::path& entry, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    int depth = 0;
    for (const auto& part : entry.parent_path()) {
        if (part != "." && !part.empty()) ++depth;
    }
    for (const auto& part : fs::path(std::string(target))) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

Result<void> copy_data(const LibArchive* la, archive* in, archive* out) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int read = la->read_data_block(in, &block, &size, &offset);
        if (read == ARCHIVE_EOF) return {};
        if (read != ARCHIVE_OK) return fail("The update archive is damaged");
        if (la->write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            return fail("The update could not be unpacked");
        }
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

Result<void> extract_archive(std::span<const std::uint8_t> archive_bytes, const fs::path& target) {
    const LibArchive* const la = libarchive();
    if (la == nullptr) return fail("The update could not be unpacked");
    std::unique_ptr<archive, ReadDeleter> in(la->read_new());
    std::unique_ptr<archive, WriteDeleter> out(la->write_disk_new());
    if (!in || !out) return fail("The update could not be unpacked");
    la->read_support_filter_gzip(in.get());
    la->read_support_format_tar(in.get());
    // The secure flags guard the writes themselves as well: no "..", no absolute names, and no
    // writing through a symbolic link the archive placed earlier.
    const int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                      ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    la->write_disk_set_options(out.get(), flags);
    if (la->read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
        return fail("The update archive is not a gzip-compressed tar");
    }
    // Names are made absolute below, under the staging directory, after they were checked;
    // the no-absolute-paths flag therefore applies to the archive's own names, checked here.
    la->write_disk_set_options(out.get(), flags & ~ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_entry* entry = nullptr;
    while (true) {
        const int next = la->read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK) return fail("The update archive is damaged");
        const char* raw_name = la->entry_pathname(entry);
        const std::string name = raw_name == nullptr ? "" : raw_name;
        if (!contained(name)) return fail("The update archive names a path outside its tree");
        const auto type = la->entry_filetype(entry);
        if (la->entry_hardlink(entry) != nullptr) return fail("The update archive holds a hard link");
        if (type == AE_IFLNK) {
            const char* link = la->entry_symlink(entry);
            if (link == nullptr || !link_contained(fs::path(name), link)) {
                return fail("The update archive links outside its tree");
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail("The update archive holds a special file");
        }
        const std::string placed = (target / name).string();
        la->entry_copy_pathname(entry, placed.c_str());
        if (la->write_header(out.get(), entry) != ARCHIVE_OK) return fail("The update could not be unpacked");
        if (la->entry_size(entry) > 0) {
            auto copied = copy_data(la, in.get(), out.get());
            if (!copied) return copied;
        }
        if (la->write_finish_entry(out.get()) != ARCHIVE_OK) return fail("The update could not be unpacked");
    }
    if (la->write_close(out.get()) != ARCHIVE_OK) return fail("The update could not be unpacked");
    return {};
}

std::optional<fs::path> own_install_dir() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.parent_path().filename() != "bin") return std::nullopt;
    return program.parent_path().parent_path();
}

ArchiveInstaller::ArchiveInstaller(fs::path install_dir, fs::path program)
    : install_dir_(std::move(install_dir)), program_(std::move(program)) {}

Result<void> ArchiveInstaller::install(std::span<const std::uint8_t> archive_bytes) {
    std::error_code error;
    const fs::path dir = fs::canonical(install_dir_, error);
    if (error || !fs::is_directory(dir, error)) return fail("The installed application could not be found");
    const fs::path parent = dir.parent_path();
    // Replacing the directory needs the right to write both it and its parent; anything else
    // is an install the system's package manager owns.
    if (access(dir.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0) {
        return fail("The installed application is not writable by this user");
    }
    std::string pattern = (parent / ("." + dir.filename().string() + ".update-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return fail("The update could not be staged");
    const fs::path staging = pattern;
    // mkdtemp makes it private; once swapped in it must read like the directory it replaces.
    fs::permissions(staging, fs::status(dir, error).permissions(), error);
    auto extracted = extract_archive(archive_bytes, staging);
    if (extracted && !fs::is_regular_file(staging / program_, error)) {
        extracted = fail("The update archive does not hold the application");
    }
    if (!extracted) {
        remove_quietly(staging);
        return extracted;
    }
    // One atomic exchange where the file system offers it, so there is no moment without an
    // installed application; two renames otherwise, undone if the second fails.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
        remove_quietly(staging);
        return {};
    }
    const fs::path old = staging.string() + ".old";
    if (rename(dir.c_str(), old.c_str()) != 0) {
        remove_quietly(staging);
        return fail("The installed application could not be replaced");
    }
    if (rename(staging.c_str(), dir.c_str()) != 0) {
        rename(old.c_str(), dir.c_str());
        remove_quietly(staging);
        return fail("The installed application could not be replaced");
    }
    remove_quietly(old);
    return {};
}

}  // namespace tarnwick::platform::linux_desktop
