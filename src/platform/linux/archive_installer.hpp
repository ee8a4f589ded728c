// Installs an update by replacing a per-user install directory with the contents of a
// gzip-compressed tar archive.
//
// The archive is unpacked into a staging directory beside the install directory, never over
// it, and the two are then swapped by rename, so a failure at any point leaves the installed
// application exactly as it was. Only installs the user can write update themselves: a
// package-managed install is refused, never escalated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/installer.hpp"

namespace tarnwick::platform::linux_desktop {

class ArchiveInstaller final : public UpdateInstaller {
public:
    // program: the path, relative to the install directory, that the archive must provide
    // (the application binary), so an archive of something else is never swapped in.
    ArchiveInstaller(std::filesystem::path install_dir, std::filesystem::path program);

    Result<void> install(std::span<const std::uint8_t> archive) override;

private:
    std::filesystem::path install_dir_;
    std::filesystem::path program_;
};

// The install directory of the running program when it has the installed layout
// (<dir>/bin/<program>), read from /proc/self/exe; nothing otherwise (a build tree).
std::optional<std::filesystem::path> own_install_dir();

// Unpacks a gzip-compressed tar into target (an existing empty directory). Refuses absolute
// names, ".." components, links that point outside the tree, hard links and special files.
Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& target);

}  // namespace tarnwick::platform::linux_desktop
