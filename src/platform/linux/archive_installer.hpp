// Installs an update by replacing a per-user install directory with the contents of a
// gzip-compressed tar archive.
//
// The archive is unpacked into a staging directory beside the install directory, never over
// it, and the two are then swapped by rename, so a failure at any point leaves the installed
// application exactly as it was. Only a directory that holds nothing but the shell's own files
// (its manifest lists them) is ever replaced, and only one the user can write: a shared or
// package-managed directory is refused, never escalated.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/installer.hpp"
#include "platform/linux/archive_extract.hpp"

namespace tarnwick::platform::linux_desktop {

// Why an install directory may not be replaced, said to the user before anything is downloaded
// and again at the install; {dir} is the directory.
inline constexpr std::string_view kInstallMissingText =
    "Desktop updates cannot be installed: the installed application in {dir} could not be found";
inline constexpr std::string_view kNotWritableText =
    "Desktop updates cannot be installed into {dir}: this user may not change it. Install Tarnwick into a "
    "directory of your own with scripts/install-user to receive updates";
inline constexpr std::string_view kNoManifestText =
    "Desktop updates cannot be installed into {dir}: it has no list of Tarnwick's own files, so replacing it "
    "could delete other files. Install Tarnwick again with scripts/install-user, which takes over an earlier "
    "install in that directory";
inline constexpr std::string_view kForeignFilesText =
    "Desktop updates cannot be installed into {dir}: it holds {file}, which is not one of Tarnwick's own files, "
    "and an update replaces the whole directory. Move that file elsewhere, or install Tarnwick into an empty "
    "directory of its own with scripts/install-user";
inline constexpr std::string_view kUnreadableText =
    "Desktop updates cannot be installed into {dir}: it could not be read completely";

// Seams for the tests: the file systems without an atomic directory exchange, and a process
// killed between the two renames that replace it there (false stops the install where a kill
// would).
struct InstallOptions {
    bool exchange = true;
    std::function<bool()> between_renames;
    ExtractLimits limits;
};

class ArchiveInstaller final : public UpdateInstaller {
public:
    // program: the path, relative to the install directory, that the archive must provide
    // (the application binary), so an archive of something else is never swapped in.
    ArchiveInstaller(std::filesystem::path install_dir, std::filesystem::path program, InstallOptions options = {});

    Result<void> ready() override;
    Result<void> install(std::span<const std::uint8_t> archive) override;
    Result<void> revert() override;

private:
    std::filesystem::path install_dir_;
    std::filesystem::path program_;
    InstallOptions options_;
    std::optional<std::filesystem::path> replaced_;  // the tree the last install moved aside
};

// The install directory of the running program when it has the installed layout
// (<dir>/bin/<program>), read from /proc/self/exe; nothing otherwise (a build tree).
std::optional<std::filesystem::path> own_install_dir();

// The install directory a program in running (an install directory's root) belongs to: itself,
// or, for a staging or replaced tree ".<name>.update-XXXXXX", the <name> beside it.
std::filesystem::path installed_tree(const std::filesystem::path& running);

// Finishes the recovery of a replacement a kill interrupted between its two renames: puts a
// tree back in install_dir's place and drops the journal. Quick (a journal read and at most one
// rename), so a start can run it before it reads its own program path.
void finish_interrupted(const std::filesystem::path& install_dir);

// At start, beside the shell's own tree (one with a manifest): finishes the recovery of a
// replacement a kill interrupted, then removes the leftover staging and replaced trees
// (".<name>.update-XXXXXX" directories). The tree the program runs from is never touched.
void tidy_beside(const std::filesystem::path& install_dir, const std::filesystem::path& running_from);

}  // namespace tarnwick::platform::linux_desktop
