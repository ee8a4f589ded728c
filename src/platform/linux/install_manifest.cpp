#include "platform/linux/install_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/file_store.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPathBytes = 4096;

// The manifest as it is on disk, bounded; never through a link, so a manifest cannot be made
// to read as another file's list, and never waiting on a FIFO or device put in its place: the
// update task and the start-up clean-up read it, and neither may hang on what a directory holds.
Result<std::string> read_manifest_file(const fs::path& path) {
    files::ReadOutcome read = files::read_regular(path.string(), kMaxManifestBytes);
    switch (read.status) {
        case files::ReadStatus::ok:
            return std::move(read.bytes);
        case files::ReadStatus::missing:
            return fail("missing");
        case files::ReadStatus::refused:
            break;
    }
    return fail("unreadable");
}

}  // namespace

bool listable(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/') return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    std::string_view rest = path;
    if (rest.back() == '/') rest.remove_suffix(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

Result<Manifest> read_manifest(std::string_view text) {
    if (text.size() > kMaxManifestBytes) return fail("The list of installed files is too large");
    if (text.empty() || text.back() != '\n') return fail("The list of installed files is incomplete");
    const std::size_t first = text.find('\n');
    if (text.substr(0, first) != kManifestHeader) return fail("The list of installed files has an unknown form");
    Manifest manifest;
    std::size_t at = first + 1;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        if (!listable(line) || line == kManifestName) return fail("The list of installed files names an invalid path");
        manifest.emplace(line);
        if (manifest.size() > kMaxManifestEntries) return fail("The list of installed files is too large");
        at = end + 1;
    }
    return manifest;
}

std::string write_manifest(const Manifest& manifest) {
    std::string text(kManifestHeader);
    text += '\n';
    for (const auto& path : manifest) {
        text += path;
        text += '\n';
    }
    return text;
}

Result<Manifest> list_tree(const fs::path& dir) {
    Manifest listed;
    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, error);
    if (error) return fail("The install directory could not be read");
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return fail("The install directory could not be read");
        std::string name = it->path().lexically_relative(dir).string();
        if (name == kManifestName) continue;
        // symlink_status: a link to a directory is listed as the link it is, never entered.
        if (fs::is_directory(it->symlink_status(error))) name += '/';
        if (error) return fail("The install directory could not be read");
        if (!listable(name)) return fail("The install directory holds a name that cannot be listed");
        listed.insert(std::move(name));
        if (listed.size() > kMaxManifestEntries) return fail("The install directory holds too many files");
    }
    if (error) return fail("The install directory could not be read");
    return listed;
}

TreeCheck check_own_tree(const fs::path& dir) {
    auto text = read_manifest_file(dir / kManifestName);
    if (!text) {
        return {text.error() == "missing" ? TreeCheck::Kind::NoManifest : TreeCheck::Kind::Unreadable, {}};
    }
    auto manifest = read_manifest(*text);
    if (!manifest) return {TreeCheck::Kind::NoManifest, {}};
    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, error);
    if (error) return {TreeCheck::Kind::Unreadable, {}};
    // Walked, not listed first: the first foreign path is enough to refuse, and a tree full of
    // someone else's files need not be read to the end.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return {TreeCheck::Kind::Unreadable, {}};
        std::string name = it->path().lexically_relative(dir).string();
        if (name == kManifestName) continue;
        const bool directory = fs::is_directory(it->symlink_status(error));
        if (error) return {TreeCheck::Kind::Unreadable, {}};
        if (!manifest->contains(directory ? name + '/' : name)) return {TreeCheck::Kind::Foreign, std::move(name)};
    }
    if (error) return {TreeCheck::Kind::Unreadable, {}};
    return {};
}

Result<void> write_tree_manifest(const fs::path& dir) {
    auto listed = list_tree(dir);
    if (!listed) return fail(std::move(listed).error());
    // Put in place by rename, never written through: an archive that ships its manifest as a
    // link would otherwise have the list written into whatever the link names.
    const std::string name(kManifestName);
    if (!files::replace_file(dir.string(), name, name, write_manifest(*listed))) {
        return fail("The list of installed files could not be written");
    }
    // Readable like the rest of an install; never changes what a link put there since names.
    const fs::path path = dir / kManifestName;
    if (::fchmodat(AT_FDCWD, path.c_str(), 0644, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("The list of installed files could not be written");
    return {};
}

}  // namespace tarnwick::platform::linux_desktop
