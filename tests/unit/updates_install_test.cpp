// Installing an update archive over a per-user install directory.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/archive_installer.hpp"
#include "unit/temp_dir.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempDir;

struct Entry {
    std::string name;
    std::string content;  // regular files
    std::string link;     // symbolic links
    bool directory = false;
};

// A gzip-compressed tar of the entries, written with libarchive so names that a careful tar
// tool would refuse to write ("..", absolute) can be tested.
std::vector<std::uint8_t> tarball(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> buffer(1 << 20);
    std::size_t used = 0;
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (!e.link.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.link.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(out, entry);
        if (!e.content.empty()) archive_write_data(out, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    buffer.resize(used);
    return buffer;
}

class ArchiveInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        root_ = temp_.path();
        fs::create_directories(root_ / "app" / "bin");
        std::ofstream(root_ / "app" / "bin" / "tarnwick") << "old";
        std::ofstream(root_ / "app" / "stale") << "old only";
    }
    // Everything under root_, so a refused install can be shown to have touched nothing.
    std::vector<std::string> tree() {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(root_)) {
            names.push_back(item.path().lexically_relative(root_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp_{"tarnwick-install"};
    fs::path root_;
};

TEST_F(ArchiveInstall, ReplacesTheWholeDirectory) {
    ArchiveInstaller installer(root_ / "app", "bin/tarnwick");
    const auto archive = tarball({{"bin", "", "", true},
                                  {"bin/tarnwick", "new", "", false},
                                  {"share/icon.png", "png", "", false},
                                  {"lib/current", "", "../share/icon.png", false}});
    auto installed = installer.install(archive);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(root_ / "app" / "bin" / "tarnwick"), "new");
    EXPECT_EQ(read_file(root_ / "app" / "lib" / "current"), "png");
    EXPECT_FALSE(fs::exists(root_ / "app" / "stale"));
    EXPECT_EQ(tree(), (std::vector<std::string>{"app", "app/bin", "app/bin/tarnwick", "app/lib", "app/lib/current",
                                                "app/share", "app/share/icon.png"}));
}

TEST_F(ArchiveInstall, RefusedArchivesTouchNothing) {
    const struct {
        std::string name;
        std::vector<std::uint8_t> archive;
    } cases[] = {
        {"dot-dot", tarball({{"bin/tarnwick", "new", "", false}, {"../escape", "x", "", false}})},
        {"inner dot-dot", tarball({{"bin/tarnwick", "new", "", false}, {"bin/../../escape", "x", "", false}})},
        {"absolute", tarball({{"bin/tarnwick", "new", "", false}, {"/tmp/escape", "x", "", false}})},
        {"link outside", tarball({{"bin/tarnwick", "new", "", false}, {"bin/out", "", "../../x", false}})},
        {"absolute link", tarball({{"bin/tarnwick", "new", "", false}, {"bin/etc", "", "/etc", false}})},
        {"through a link",
         tarball({{"bin/tarnwick", "new", "", false}, {"up", "", ".", false}, {"up/x", "y", "", false}})},
        {"no program", tarball({{"share/readme", "x", "", false}})},
        {"not gzip", std::vector<std::uint8_t>{'n', 'o', 't'}},
        {"truncated",
         [] {
             auto bytes = tarball({{"bin/tarnwick", std::string(5000, 'n'), "", false}});
             bytes.resize(bytes.size() / 2);
             return bytes;
         }()},
    };
    const auto before = tree();
    ArchiveInstaller installer(root_ / "app", "bin/tarnwick");
    for (const auto& c : cases) {
        EXPECT_FALSE(installer.install(c.archive)) << c.name;
        EXPECT_EQ(tree(), before) << c.name;
        EXPECT_EQ(read_file(root_ / "app" / "bin" / "tarnwick"), "old") << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST_F(ArchiveInstall, ReadOnlyInstallIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere, so a read-only install cannot be made";
    fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
    ArchiveInstaller installer(root_ / "app", "bin/tarnwick");
    EXPECT_FALSE(installer.install(tarball({{"bin/tarnwick", "new", "", false}})));
    fs::permissions(root_, fs::perms::owner_all);
    EXPECT_EQ(read_file(root_ / "app" / "bin" / "tarnwick"), "old");
}

TEST_F(ArchiveInstall, MissingInstallDirectoryIsRefused) {
    ArchiveInstaller installer(root_ / "nowhere", "bin/tarnwick");
    EXPECT_FALSE(installer.install(tarball({{"bin/tarnwick", "new", "", false}})));
}

}  // namespace
}  // namespace tarnwick::platform::linux_desktop
