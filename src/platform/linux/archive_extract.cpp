#include "platform/linux/archive_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/linux/install_manifest.hpp"
#include "platform/system_library.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using Links = std::map<std::string, std::string, std::less<>>;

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
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_set_perm) entry_set_perm = nullptr;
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
        library.bind(bound.entry_perm, "archive_entry_perm");
        library.bind(bound.entry_set_perm, "archive_entry_set_perm");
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

// The "/"-separated components of a path, without empty and "." ones.
std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The archive's name in the form links are keyed by ("" for the tree's root itself, as in
// "./"), or nothing when it is not a plain relative name inside the tree.
std::optional<std::string> tree_name(std::string_view raw) {
    if (raw.empty() || raw.front() == '/') return std::nullopt;
    std::string name;
    for (const auto part : parts_of(raw)) {
        if (part == "..") return std::nullopt;
        if (!name.empty()) name += '/';
        name += part;
    }
    if (!name.empty() && !listable(name)) return std::nullopt;
    return name;
}

// The modes a release may carry: no set-id or sticky bit, nobody but the owner may write, and a
// directory stays open to its owner so the tree can always be removed again.
int safe_perm(int perm, bool directory) {
    const int kept = perm & 0755;
    return directory ? (kept | 0700) : kept;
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

}  // namespace

bool stays_inside(const Links& links, std::string_view path) {
    // Components still to walk, last first, and the resolved position; a link met on the way
    // is replaced by its target, read from the link's own folder.
    std::vector<std::string> pending;
    for (const auto part : parts_of(path)) pending.emplace(pending.begin(), part);
    std::vector<std::string> at;
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        std::string joined;
        for (const auto& p : at) joined += (joined.empty() ? "" : "/") + p;
        const auto link = links.find(joined);
        if (link == links.end()) continue;
        // The kernel gives up after 40 links; a loop never leaves the tree, but is no release.
        if (++hops > 40 || link->second.empty() || link->second.front() == '/') return false;
        at.pop_back();
        const auto target = parts_of(link->second);
        for (auto it = target.rbegin(); it != target.rend(); ++it) pending.emplace_back(*it);
    }
    return true;
}

Result<void> check_links(const fs::path& root) {
    Links links;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink(error)) continue;
        links.emplace(it->path().lexically_relative(root).string(), fs::read_symlink(it->path(), error).string());
    }
    if (error) return fail("The unpacked update could not be read");
    for (const auto& [name, target] : links) {
        if (!stays_inside(links, name)) return fail("The update archive links outside its tree");
    }
    return {};
}

Result<void> extract_archive(std::span<const std::uint8_t> archive_bytes, const fs::path& target,
                             const ExtractLimits& limits) {
    const LibArchive* const la = libarchive();
    if (la == nullptr) return fail("The update could not be unpacked");
    std::unique_ptr<archive, ReadDeleter> in(la->read_new());
    std::unique_ptr<archive, WriteDeleter> out(la->write_disk_new());
    if (!in || !out) return fail("The update could not be unpacked");
    la->read_support_filter_gzip(in.get());
    la->read_support_format_tar(in.get());
    // The secure flags guard the writes themselves as well: no "..", and no writing through a
    // link the archive placed earlier. Names are made absolute under the staging directory
    // below, after they were checked, so absolute names are refused here instead.
    la->write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (la->read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
        return fail("The update archive is not a gzip-compressed tar");
    }
    Links links;
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int next = la->read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK) return fail("The update archive is damaged");
        // Counted from the header, before anything of the entry is written, so an archive that
        // would expand beyond the limits is refused having written little.
        if (++entries > limits.max_entries) return fail("The update archive holds too many entries");
        const la_int64_t size = la->entry_size(entry);
        if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_bytes - bytes) {
            return fail("The update archive expands beyond the size an update may have");
        }
        bytes += static_cast<std::uint64_t>(size);
        const char* raw_name = la->entry_pathname(entry);
        const auto name = tree_name(raw_name == nullptr ? "" : raw_name);
        if (!name) return fail("The update archive names a path outside its tree");
        const auto type = la->entry_filetype(entry);
        if (la->entry_hardlink(entry) != nullptr) return fail("The update archive holds a hard link");
        // The root is the staging directory, whose mode the installer chose.
        if (name->empty()) {
            if (type != AE_IFDIR) return fail("The update archive names a path outside its tree");
            continue;
        }
        if (type == AE_IFLNK) {
            const char* link = la->entry_symlink(entry);
            if (link == nullptr) return fail("The update archive links outside its tree");
            links[*name] = link;
            if (!stays_inside(links, *name)) return fail("The update archive links outside its tree");
        } else if (type == AE_IFREG || type == AE_IFDIR) {
            links.erase(*name);
            la->entry_set_perm(
                entry, static_cast<mode_t>(safe_perm(static_cast<int>(la->entry_perm(entry)), type == AE_IFDIR)));
        } else {
            return fail("The update archive holds a special file");
        }
        const std::string placed = (target / *name).string();
        la->entry_copy_pathname(entry, placed.c_str());
        if (la->write_header(out.get(), entry) != ARCHIVE_OK) return fail("The update could not be unpacked");
        if (size > 0) {
            auto copied = copy_data(la, in.get(), out.get());
            if (!copied) return copied;
        }
        if (la->write_finish_entry(out.get()) != ARCHIVE_OK) return fail("The update could not be unpacked");
    }
    // libarchive sets a directory's mode when the archive closes, so this comes first.
    if (la->write_close(out.get()) != ARCHIVE_OK) return fail("The update could not be unpacked");
    // A later entry can change where an earlier link leads: the finished tree is checked again.
    return check_links(target);
}

}  // namespace tarnwick::platform::linux_desktop
