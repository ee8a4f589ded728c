// Installing an update archive over a per-user install directory, on real archives made here
// with libarchive (so names and modes a careful tar tool would refuse to write can be tested),
// with the whole directory tree compared afterwards.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/archive_installer.hpp"
#include "platform/linux/install_manifest.hpp"
#include "platform/linux/made_trees.hpp"
#include "unit/temp_dir.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// One archive member for tarball(). Its kind is chosen in a fixed order: a non-empty hardlink
// wins, then directory, then a non-empty link, and otherwise it is a regular file. A mode of -1
// means the default: 0755, or 0777 for a symbolic link.
struct Entry {
    std::string name;
    std::string content;  // regular files
    std::string link;     // symbolic links
    bool directory = false;
    int mode = -1;  // the archive's mode bits; 0755 when not given
    // Target name of a hard-link entry. It is written into the archive as given, so it may name a
    // path outside the tree, as the "hard link" refusal case does with /etc/passwd.
    std::string hardlink;
};

// A regular file. Leaving mode at -1 lets tarball() give it 0755, which keeps the program
// executable unless a test asks otherwise.
Entry file(std::string name, std::string content, int mode = -1) {
    return {std::move(name), std::move(content), "", false, mode, ""};
}
// A symbolic link. Its mode stays -1, so tarball() writes 0777 for it.
Entry link(std::string name, std::string target) { return {std::move(name), "", std::move(target), false, -1, ""}; }
// A directory entry. Its name may be "./", which stands for the install directory itself.
Entry dir(std::string name, int mode = -1) { return {std::move(name), "", "", true, mode, ""}; }
// A hard link. tarball() writes only its pathname and target, with no filetype and no data.
Entry hard(std::string name, std::string target) { return {std::move(name), "", "", false, -1, std::move(target)}; }

// A gzip-compressed tar of the entries.
std::vector<std::uint8_t> tarball(const std::vector<Entry>& entries) {
    // A fixed 4 << 20 (4 MiB) buffer that libarchive writes into. It is cut down to the bytes
    // actually produced once the archive is closed.
    std::vector<std::uint8_t> buffer(4 << 20);
    std::size_t used = 0;
    archive* out = archive_write_new();
    // The gzip filter wraps the tar stream, so the result is a .tar.gz as a release would be. The
    // pax-restricted format writes plain ustar headers unless a name or value needs a pax
    // extension.
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        // The order matters: a hard link gets no filetype of its own, and a directory with a link
        // target would still be written as a directory.
        if (!e.hardlink.empty()) {
            archive_entry_set_hardlink(entry, e.hardlink.c_str());
        } else if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else if (!e.link.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.link.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        // Worked examples: file("bin/tarnwick", "new", 06777) keeps 06777, dir("bin") gets 0755,
        // and link("lib/current", ...) gets 0777. set_perm leaves the filetype bits alone.
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode >= 0 ? e.mode : (e.link.empty() ? 0755 : 0777)));
        archive_write_header(out, entry);
        // Directories, links, hard links and empty files have no body, so nothing is written after
        // their header.
        if (!e.content.empty()) archive_write_data(out, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    // The size is cut only after archive_write_close, because closing flushes the gzip trailer and
    // the tar end-of-archive blocks into the buffer and updates used.
    buffer.resize(used);
    return buffer;
}

// The bare header of one file that claims `size` bytes, and nothing after it: all a check made
// before writing may read.
std::vector<std::uint8_t> header_only(const std::string& name, la_int64_t size) {
    // 64 << 10 bytes (64 KiB) is far more than one header needs.
    std::vector<std::uint8_t> buffer(64 << 10);
    std::size_t used = 0;
    archive* out = archive_write_new();
    // No compression filter is added, so these bytes are an uncompressed tar header.
    archive_write_set_format_pax_restricted(out);
    // A block size of 0 turns off libarchive's padding to whole blocks. The output therefore stops
    // right after the header, with no data bytes and no end-of-archive marker.
    archive_write_set_bytes_per_block(out, 0);
    archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, size);
    // Only the header is written. The entry's data never follows, so a reader can learn the
    // claimed size of 2 GiB but no content.
    archive_write_header(out, entry);
    archive_entry_free(entry);
    // The length is captured here, before archive_write_free, so the returned bytes end with the
    // header.
    buffer.resize(used);
    archive_write_free(out);
    return buffer;
}

// Options for the final swap: exchange picks one atomic exchange or two renames, and
// between_renames is called between the two renames.
// AKillBetweenTheTwoRenamesIsUndoneAtTheNextStart passes a callback that returns false to stand
// for a kill at that point.
InstallOptions renaming(bool exchange, std::function<bool()> between = {}) {
    InstallOptions options;
    options.exchange = exchange;
    options.between_renames = std::move(between);
    return options;
}
// Caps on the total bytes and the number of entries. The refusal cases use 1000 bytes with 100 or
// 3 entries, so that small archives already go over.
InstallOptions limited(std::uint64_t bytes, std::size_t entries) {
    InstallOptions options;
    options.limits.max_bytes = bytes;
    options.limits.max_entries = entries;
    return options;
}

// As scripts/package writes it: "./" first, names under it.
const std::vector<Entry> kRelease = {dir("./", 0777), dir("./bin"), file("bin/tarnwick", "new"),
                                     file("share/icon.png", "png"), link("lib/current", "../share/icon.png")};

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the
// permission bits plus setuid, setgid and sticky. A missing path gives -1.
int mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Each test starts with root_/app holding bin/tarnwick ("old") and stale ("old only"), plus a
// manifest listing them. The install directory therefore counts as the shell's own before anything
// is installed.
class ArchiveInstall : public ::testing::Test {
protected:
    // Tests that need a clean start call this again. It resets root_ and app_ to temp_'s path and
    // rewrites the old tree and its manifest.
    void SetUp() override {
        // An empty path would make every later path relative to the working directory.
        ASSERT_FALSE(temp_.path().empty());
        root_ = temp_.path();
        app_ = root_ / "app";
        fs::create_directories(app_ / "bin");
        write_file(app_ / "bin" / "tarnwick", "old");
        write_file(app_ / "stale", "old only");
        // The manifest has to match what was just written.
        // ReplacesOnlyATreeThatHoldsNothingButItsOwnFiles shows that any unlisted name makes the
        // install refuse.
        ASSERT_TRUE(write_tree_manifest(app_));
    }
    // Everything under root_, so a refused install can be shown to have touched nothing.
    std::vector<std::string> tree() {
        // Names are relative to root_ and sorted, because recursive_directory_iterator gives no
        // fixed order. It does not follow directory links, so a link to somewhere else shows up as
        // a single name.
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(root_)) {
            names.push_back(item.path().lexically_relative(root_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before root_ and app_, which SetUp points into its directory.
    TempDir temp_{"tarnwick-install"};
    fs::path root_;
    fs::path app_;
};

// Both swap methods run on the same fixture. The revert at the end of each pass restores the old
// tree, so the second pass starts from the same state as the first.
TEST_F(ArchiveInstall, ReplacesTheWholeDirectoryAndListsWhatItInstalled) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "atomic exchange" : "two renames");
        // "bin/tarnwick" is the program's path relative to the install directory. Installs that
        // leave it missing, a link, not executable or a folder are refused.
        ArchiveInstaller installer(app_, "bin/tarnwick", renaming(exchange));
        auto installed = installer.install(tarball(kRelease));
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "new");
        EXPECT_EQ(read_file(app_ / "lib" / "current"), "png");
        EXPECT_FALSE(fs::exists(app_ / "stale"));
        // Worked example: the archive has "./" and "./bin", but the list has a version line, then
        // every name sorted, with directories ending in "/". There is no "./" and no manifest
        // itself. "lib/" appears although the archive never named it, because it was made as the
        // parent of lib/current.
        EXPECT_EQ(read_file(app_ / std::string(kManifestName)),
                  "tarnwick-manifest 1\nbin/\nbin/tarnwick\nlib/\nlib/current\nshare/\nshare/icon.png\n");
        // The new tree is the shell's own, so the next update may replace it in turn.
        EXPECT_TRUE(installer.ready()) << installer.ready().error();
        // The replaced tree waits beside it until the new program has started.
        ASSERT_TRUE(installer.revert());
        // Revert brings back the whole old tree, including stale, which the new tree lacked.
        EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old");
        EXPECT_EQ(read_file(app_ / "stale"), "old only");
        // The second argument is the tree the program runs from, here the install itself, so the
        // replaced tree beside it may be removed. The expected listing shows that nothing but app
        // is left under root_.
        tidy_beside(app_, app_);
        EXPECT_EQ(tree(), (std::vector<std::string>{"app", "app/.tarnwick-manifest", "app/bin", "app/bin/tarnwick",
                                                    "app/stale"}));
    }
}

TEST_F(ArchiveInstall, RefusedArchivesTouchNothing) {
    // One refusal case: a name for the failure message, the archive bytes, and options. {} means
    // the default InstallOptions and its default limits.
    const struct {
        std::string name;
        std::vector<std::uint8_t> archive;
        InstallOptions options;
    } cases[] = {
        {"dot-dot", tarball({file("bin/tarnwick", "new"), file("../escape", "x")}), {}},
        {"inner dot-dot", tarball({file("bin/tarnwick", "new"), file("bin/../../escape", "x")}), {}},
        {"the root as a file", tarball({file("bin/tarnwick", "new"), file("./", "x")}), {}},
        {"absolute", tarball({file("bin/tarnwick", "new"), file("/tmp/escape", "x")}), {}},
        {"control character", tarball({file("bin/tarnwick", "new"), file("bin/a\nb", "x")}), {}},
        {"link outside", tarball({file("bin/tarnwick", "new"), link("bin/out", "../../x")}), {}},
        {"absolute link", tarball({file("bin/tarnwick", "new"), link("bin/etc", "/etc")}), {}},
        {"write through a link", tarball({file("bin/tarnwick", "new"), link("up", "."), file("up/x", "y")}), {}},
        {"a link through an earlier link",
         tarball({dir("sub"), link("sub/up", ".."), link("bin/tarnwick", "../sub/up/../outside/tarnwick")}),
         {}},
        {"an earlier link led out by a later one",
         tarball({file("bin/tarnwick", "new"), link("t", "s/up/.."), dir("s"), link("s/up", "..")}),
         {}},
        {"links in a loop", tarball({file("bin/tarnwick", "new"), link("a", "b"), link("b", "a")}), {}},
        {"program is a link", tarball({file("share/real", "new"), link("bin/tarnwick", "../share/real")}), {}},
        {"program's folder is a link", tarball({file("real/tarnwick", "new"), link("bin", "real")}), {}},
        {"program not executable", tarball({file("bin/tarnwick", "new", 0644)}), {}},
        {"program is a folder", tarball({dir("bin/tarnwick")}), {}},
        {"hard link", tarball({file("bin/tarnwick", "new"), hard("share/passwd", "/etc/passwd")}), {}},
        {"refused after a folder shut to its owner",
         tarball({file("bin/tarnwick", "new"), dir("shut", 0), file("shut/f", "x"), file("../escape", "x")}),
         {}},
        {"no program", tarball({file("share/readme", "x")}), {}},
        {"not gzip", std::vector<std::uint8_t>{'n', 'o', 't'}, {}},
        {"truncated",
         [] {
             // 5000 equal bytes compress to a short stream. Halving it cuts the gzip stream before
             // its end.
             auto bytes = tarball({file("bin/tarnwick", std::string(5000, 'n'))});
             bytes.resize(bytes.size() / 2);
             return bytes;
         }(),
         {}},
        // Checked from the header: the default limit refuses a 2 GiB entry before a byte of it.
        {"expands beyond the size limit", header_only("bin/tarnwick", la_int64_t{2} << 30), {}},
        {"more bytes than the limit in all",
         tarball({file("bin/tarnwick", std::string(600, 'n')), file("share/a", std::string(600, 'a'))}),
         limited(1000, 100)},
        {"more entries than the limit",
         tarball({file("bin/tarnwick", "new"), file("a", "a"), file("b", "b"), file("c", "c")}), limited(1000, 3)},
    };
    // The snapshot is taken once. Each refusal must leave the tree exactly as it was, so one case
    // that touches anything also makes every later comparison fail.
    const auto before = tree();
    for (const auto& c : cases) {
        // A new installer for each case, built with that case's options.
        ArchiveInstaller installer(app_, "bin/tarnwick", c.options);
        EXPECT_FALSE(installer.install(c.archive)) << c.name;
        EXPECT_EQ(tree(), before) << c.name;
        EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old") << c.name;
    }
    // The "absolute" case names /tmp/escape, so this checks that nothing was written there.
    EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST_F(ArchiveInstall, SaysWhyTheSizeLimitRefusedBeforeWriting) {
    ArchiveInstaller installer(app_, "bin/tarnwick");
    // The header claims 2 GiB, which is above the default limit. No data follows it, so the
    // refusal has to come from the header alone.
    auto refused = installer.install(header_only("bin/tarnwick", la_int64_t{2} << 30));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The update archive expands beyond the size an update may have");
}

// Worked example: 06777 & ~07022 = 0755, and the same holds for 0777 and 01777. 0666 becomes 0644,
// and the archive's 0777 for "./" leaves app_ itself at 0755.
TEST_F(ArchiveInstall, ModesLoseSetIdStickyAndWriteForOthers) {
    ArchiveInstaller installer(app_, "bin/tarnwick");
    auto installed = installer.install(
        tarball({dir("./", 0777), dir("bin", 0777), file("bin/tarnwick", "new", 06777), dir("share", 01777),
                 file("share/data", "d", 0666), dir("locked", 0), file("private", "p", 0600)}));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(mode_of(app_), 0755);
    EXPECT_EQ(mode_of(app_ / "bin"), 0755);
    EXPECT_EQ(mode_of(app_ / "bin" / "tarnwick"), 0755);
    EXPECT_EQ(mode_of(app_ / "share"), 0755);
    EXPECT_EQ(mode_of(app_ / "share" / "data"), 0644);
    // A folder the archive shut is open to its owner, so the tree can be removed again.
    EXPECT_EQ(mode_of(app_ / "locked"), 0700);
    // A mode already within these rules, such as 0600, is kept as it is and not widened.
    EXPECT_EQ(mode_of(app_ / "private"), 0600);
}

// Each case changes the fixture's tree and then installs kRelease. An empty refusal means the
// install must succeed; otherwise the error must contain that text.
TEST_F(ArchiveInstall, ReplacesOnlyATreeThatHoldsNothingButItsOwnFiles) {
    const struct {
        std::string name;
        std::function<void()> change;
        std::string refusal;  // empty: the install goes ahead
    } cases[] = {
        {"as installed", [] {}, ""},
        {"a listed file removed", [this] { fs::remove(app_ / "stale"); }, ""},
        {"another program's file", [this] { write_file(app_ / "bin" / "other-tool", "x"); }, "bin/other-tool"},
        {"another folder", [this] { fs::create_directories(app_ / "share" / "precious"); }, "share"},
        {"a listed file now a folder",
         [this] {
             // A name the manifest lists as a file now stands as a directory, so the refusal names
             // it.
             fs::remove(app_ / "stale");
             fs::create_directory(app_ / "stale");
         },
         "stale"},
        {"no manifest", [this] { fs::remove(app_ / std::string(kManifestName)); }, "no list"},
        {"a manifest of another form", [this] { write_file(app_ / std::string(kManifestName), "bin/\n"); }, "no list"},
    };
    for (const auto& c : cases) {
        TempDir fresh{"tarnwick-install"};
        root_ = fresh.path();
        app_ = root_ / "app";
        SetUp();
        // The change is made before the snapshot, so a refusal is compared against the changed
        // tree.
        c.change();
        const auto before = tree();
        ArchiveInstaller installer(app_, "bin/tarnwick");
        auto installed = installer.install(tarball(kRelease));
        // Only success is checked here, since the install has replaced the tree and it is no
        // longer comparable.
        if (c.refusal.empty()) {
            EXPECT_TRUE(installed) << c.name << ": " << installed.error();
            continue;
        }
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.refusal), std::string::npos) << c.name << ": " << installed.error();
        // The error must also name the install directory's full path.
        EXPECT_NE(installed.error().find(app_.string()), std::string::npos) << installed.error();
        // ready() must give the very same message as install(), since both refuse on the same
        // check of the tree.
        EXPECT_EQ(installer.ready().error(), installed.error());
        EXPECT_EQ(tree(), before) << c.name;
    }
}

// A directory this user may not change: as root (CI), an immutable one, which root may not
// change either.
TEST_F(ArchiveInstall, ReadOnlyInstallIsRefusedBeforeAnything) {
    // Root ignores permission bits, so as root the directory is made immutable with chattr. If
    // chattr fails, the test is skipped.
    const bool root = geteuid() == 0;
    if (root) {
        // The path is quoted for the shell, and errors are sent to /dev/null so that only the exit
        // status counts.
        const std::string command = "chattr +i '" + app_.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "this file system has no immutable directories";
    } else {
        // Owner read and execute without write: the directory can be listed, but nothing can be
        // created or renamed inside it.
        fs::permissions(app_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ArchiveInstaller installer(app_, "bin/tarnwick");
    auto ready = installer.ready();
    auto installed = installer.install(tarball(kRelease));
    // The directory is unlocked before any assertion, so a failing ASSERT cannot leave an
    // immutable or unwritable directory behind.
    if (root) {
        EXPECT_EQ(std::system(("chattr -i '" + app_.string() + "'").c_str()), 0);
    } else {
        fs::permissions(app_, fs::perms::owner_all);
    }
    ASSERT_FALSE(ready);
    EXPECT_NE(ready.error().find("this user may not change it"), std::string::npos) << ready.error();
    EXPECT_FALSE(installed);
    EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old");
}

TEST_F(ArchiveInstall, MissingInstallDirectoryIsRefused) {
    // A path under root_ that was never created.
    ArchiveInstaller installer(root_ / "nowhere", "bin/tarnwick");
    EXPECT_FALSE(installer.ready());
    EXPECT_FALSE(installer.install(tarball(kRelease)));
}

TEST_F(ArchiveInstall, AKillBetweenTheTwoRenamesIsUndoneAtTheNextStart) {
    // The callback returns false, which stands for a kill after the installed tree was moved aside
    // and before the new one was moved in.
    ArchiveInstaller installer(app_, "bin/tarnwick", renaming(false, [] { return false; }));
    EXPECT_FALSE(installer.install(tarball(kRelease)));
    ASSERT_FALSE(fs::exists(app_)) << "the kill came after the installed tree was moved aside";
    // The program is started from the tree moved aside, the one place it still is.
    fs::path aside;
    // The old tree is found by its "stale" file, which only the old tree holds.
    for (const auto& item : fs::directory_iterator(root_)) {
        if (fs::exists(item.path() / "stale")) aside = item.path();
    }
    ASSERT_FALSE(aside.empty());
    // installed_tree maps the aside name, of the form .app.update-XXXXXX, back to app_. The
    // program started from the aside tree can therefore find its install path.
    EXPECT_EQ(installed_tree(aside), app_);
    // The start puts it back before anything else, so the program's path it reads next is the
    // install's.
    finish_interrupted(installed_tree(aside));
    EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old");
    EXPECT_FALSE(fs::exists(aside));
    // The expected listing shows that nothing else is left under root_: the aside tree is gone and
    // no staging tree remains.
    tidy_beside(installed_tree(aside), app_);
    EXPECT_EQ(tree(),
              (std::vector<std::string>{"app", "app/.tarnwick-manifest", "app/bin", "app/bin/tarnwick", "app/stale"}));
    EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old");
}

TEST_F(ArchiveInstall, OnlyRecordedLeftoversOfThatExactNameAreRemovedAtStart) {
    std::set<std::string> recorded;
    // Each call rewrites the whole record with every name recorded so far.
    const auto record = [&](const std::string& name) {
        recorded.insert(name);
        write_file(made_record_of(app_), write_made(recorded));
    };
    // A leftover holds a directory with no permissions that contains a file. Removing it therefore
    // needs the permissions opened first, and recorded leftovers are still expected to go.
    const auto leftover = [&](const std::string& name) {
        fs::create_directories(root_ / name / "bin" / "shut");
        write_file(root_ / name / "bin" / "shut" / "f", "x");
        fs::permissions(root_ / name / "bin" / "shut", fs::perms::none);
    };
    // Both names have six letters or digits after ".app.update-". The kept names below differ from
    // them by length, by a dash, by prefix or by the missing leading dot.
    for (const auto* name : {".app.update-a1B2c3", ".app.update-ZZZZZZ"}) {
        leftover(name);
        record(name);
    }
    // Names of the pattern the shell never recorded: a user's backup, a copy of the install.
    leftover(".app.update-backup");
    fs::copy(app_, root_ / ".app.update-c0py00", fs::copy_options::recursive);
    const std::vector<std::string> kept = {".app.update-abcde", ".app.update-abcdefg", ".other.update-abcdef",
                                           "app.update-abcdef", ".app.update-ab-cde"};
    for (const auto& name : kept) {
        fs::create_directory(root_ / name);
        record(name);
    }
    // Recorded and of the pattern, but a regular file, so it stays.
    write_file(root_ / ".app.update-f1le00", "a file of that name");
    record(".app.update-f1le00");
    TempDir elsewhere{"tarnwick-elsewhere"};
    write_file(elsewhere.path() / "keep", "k");
    // A recorded directory link to a tree outside. It stays, and the file its target holds is
    // untouched.
    fs::create_directory_symlink(elsewhere.path(), root_ / ".app.update-l1nk00");
    record(".app.update-l1nk00");

    tidy_beside(app_, app_);
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
    EXPECT_FALSE(fs::exists(root_ / ".app.update-a1B2c3"));
    EXPECT_FALSE(fs::exists(root_ / ".app.update-ZZZZZZ"));
    EXPECT_TRUE(fs::exists(root_ / ".app.update-backup" / "bin" / "shut"));
    EXPECT_EQ(read_file(root_ / ".app.update-c0py00" / "bin" / "tarnwick"), "old");
    EXPECT_TRUE(fs::exists(root_ / ".app.update-f1le00"));
    EXPECT_EQ(read_file(elsewhere.path() / "keep"), "k");
    // The record keeps only what still stands there.
    EXPECT_EQ(recorded_trees(app_), (std::set<std::string>{".app.update-f1le00", ".app.update-l1nk00"}));
    // Permissions are opened again so the temporary directory can be removed afterwards.
    fs::permissions(root_ / ".app.update-backup" / "bin" / "shut", fs::perms::owner_all);

    // The program runs from a leftover (its new tree could not start): that one stays.
    leftover(".app.update-runs00");
    record(".app.update-runs00");
    // The second argument names this leftover as the tree the program runs from, so it is kept
    // even though it is recorded.
    tidy_beside(app_, root_ / ".app.update-runs00");
    EXPECT_TRUE(fs::exists(root_ / ".app.update-runs00"));
    fs::permissions(root_ / ".app.update-runs00" / "bin" / "shut", fs::perms::owner_all);

    // Beside a directory that is not provably the shell's, nothing is touched.
    fs::remove(app_ / std::string(kManifestName));
    leftover(".app.update-q1q1q1");
    record(".app.update-q1q1q1");
    tidy_beside(app_, app_);
    EXPECT_TRUE(fs::exists(root_ / ".app.update-q1q1q1"));
    fs::permissions(root_ / ".app.update-q1q1q1" / "bin" / "shut", fs::perms::owner_all);
}

// Runs work (which opens a file that may be a FIFO) and fails if it has not returned within
// ten seconds; whoever is stuck in open() is then let go by opening the FIFO both ways.
void returns_promptly(const std::function<void()>& work, const fs::path& fifo, const std::string& name) {
    // The worker reports completion through the promise, so the caller can wait on it with a
    // timeout and not block on the thread.
    std::promise<void> done;
    auto finished = done.get_future();
    // The lambda captures work and done by reference. Both stay alive because join() below waits
    // for the thread before this function returns.
    std::thread worker([&] {
        work();
        done.set_value();
    });
    // The timing result is saved first. The loop below then frees the worker whether or not it
    // finished in time.
    const bool in_time = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Held open a moment at a time, for as long as it takes: work may open the FIFO again.
    while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // On Linux, opening a FIFO with O_RDWR does not block and gives it both a reader and a
        // writer, which lets an open() stuck in the worker, in either direction, complete. For a
        // directory this open fails and nothing is closed.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        finished.wait_for(std::chrono::milliseconds(50));
        if (fd >= 0) ::close(fd);
    }
    worker.join();
    // The expectation comes after join, so a stuck worker becomes a failure message and not a hung
    // test.
    EXPECT_TRUE(in_time) << name << ": it waited on what stood in the file's place";
}

// The manifest and the journal are read by the update task and the start-up clean-up: whatever
// stands in their place is refused without blocking, following a link or reading without end.
TEST_F(ArchiveInstall, AManifestThatIsNoRegularFileIsRefusedAtOnce) {
    // A copy of the valid list is put elsewhere, so the "link to a valid list" case shows that the
    // link alone is enough to be refused.
    const fs::path manifest = app_ / std::string(kManifestName);
    TempDir elsewhere{"tarnwick-elsewhere"};
    write_file(elsewhere.path() / "list", read_file(manifest));
    const struct {
        std::string name;
        std::function<void()> put;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0); }},
        {"a link to a valid list", [&] { fs::create_symlink(elsewhere.path() / "list", manifest); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", manifest); }},
        {"a folder", [&] { fs::create_directory(manifest); }},
    };
    for (const auto& c : cases) {
        // Whatever the last case left is removed first. On the first pass, removing a missing file
        // just returns false.
        fs::remove(manifest);
        c.put();
        TreeCheck check;
        returns_promptly([&] { check = check_own_tree(app_); }, manifest, c.name);
        // Each kind must count as Unreadable, not as Own and not as a refusal that names files.
        EXPECT_EQ(check.kind, TreeCheck::Kind::Unreadable) << c.name;
        ArchiveInstaller installer(app_, "bin/tarnwick");
        // Held in an optional so the worker can assign it. The check that it is set also shows
        // that the worker finished.
        std::optional<Result<void>> ready;
        returns_promptly([&] { ready = installer.ready(); }, manifest, c.name);
        ASSERT_TRUE(ready);
        EXPECT_FALSE(*ready) << c.name;
        // The clean-up at start reads it too.
        returns_promptly([&] { tidy_beside(app_, app_); }, manifest, c.name);
        // The clean-up must not remove the install because it could not read the manifest.
        EXPECT_TRUE(fs::exists(app_ / "bin" / "tarnwick")) << c.name;
        // remove_all, because the "a folder" case left a directory at the manifest's name.
        fs::remove_all(manifest);
    }
}

TEST_F(ArchiveInstall, AJournalThatIsNoRegularFileIsReadAsNoNames) {
    // The journal sits beside the install, under the install's name.
    const fs::path journal = root_ / ".app.update-journal";
    const struct {
        std::string name;
        std::function<void()> put;
    } cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", journal); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
        {"larger than any journal", [&] { write_file(journal, std::string(1 << 20, 'x')); }},
    };
    for (const auto& c : cases) {
        // A kill between the renames: the tree moved aside is named in no journal that can be
        // read, so it stays where it is.
        fs::rename(app_, root_ / ".app.update-a1B2c3");
        c.put();
        returns_promptly([&] { finish_interrupted(app_); }, journal, c.name);
        // The journal cannot be read, so it names nothing and the aside tree is not moved back.
        EXPECT_FALSE(fs::exists(app_)) << c.name;
        // symlink_status checks the entry itself, so a link to /dev/zero or a FIFO counts as
        // present without being followed or opened.
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << c.name << ": kept until a tree is back";
        // The tree is moved back by hand, standing for an install that is present again.
        fs::rename(root_ / ".app.update-a1B2c3", app_);
        // With the install back, the journal has nothing left to say.
        returns_promptly([&] { tidy_beside(app_, app_); }, journal, c.name);
        // With the install in place, the clean-up removes the journal entry itself without
        // following or reading it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal))) << c.name;
        EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "old");
    }
}

// Where the file system has no exchange the journal is written first: whatever stands at its
// name is replaced, never written through or waited on.
TEST_F(ArchiveInstall, TheJournalIsWrittenOverWhateverStandsAtItsName) {
    const fs::path journal = root_ / ".app.update-journal";
    TempDir elsewhere{"tarnwick-elsewhere"};
    write_file(elsewhere.path() / "target", "kept");
    const struct {
        std::string name;
        std::function<void()> put;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(elsewhere.path() / "target", journal); }},
    };
    for (const auto& c : cases) {
        c.put();
        // Two renames, so this install path writes the journal.
        ArchiveInstaller installer(app_, "bin/tarnwick", renaming(false));
        std::optional<Result<void>> installed;
        returns_promptly([&] { installed = installer.install(tarball(kRelease)); }, journal, c.name);
        ASSERT_TRUE(installed);
        EXPECT_TRUE(*installed) << c.name << ": " << installed->error();
        EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "new") << c.name;
        // A successful install leaves no journal behind, and the link's target on the next line
        // keeps its content.
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal))) << c.name;
        EXPECT_EQ(read_file(elsewhere.path() / "target"), "kept") << c.name;
        // The next test case starts from an install of the old tree again.
        std::vector<fs::path> everything;
        // Paths are collected first and removed afterwards, because the iteration order is
        // unspecified if the directory changes while it is being iterated.
        for (const auto& item : fs::directory_iterator(root_)) everything.push_back(item.path());
        for (const auto& path : everything) fs::remove_all(path);
        // SetUp rebuilds app_ with the old tree and its manifest for the next case.
        SetUp();
    }
    // A temporary a kill left while the journal was written goes at the next start.
    write_file(root_ / ".app.update-journal.a1B2c3", "half");
    finish_interrupted(app_);
    EXPECT_FALSE(fs::exists(root_ / ".app.update-journal.a1B2c3"));
}

TEST_F(ArchiveInstall, AManifestShippedAsALinkIsReplacedNotWrittenThrough) {
    std::vector<Entry> release = kRelease;
    // The archive ships a link at the manifest's name that points at the program.
    release.push_back(link(std::string(kManifestName), "bin/tarnwick"));
    ArchiveInstaller installer(app_, "bin/tarnwick");
    auto installed = installer.install(tarball(release));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(app_ / "bin" / "tarnwick"), "new");
    // The manifest is replaced by a regular file of its own, so the program's content was not
    // written through the link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app_ / std::string(kManifestName))));
    EXPECT_EQ(check_own_tree(app_).kind, TreeCheck::Kind::Own);
    // The manifest gets mode 0644, whatever the shipped link had.
    EXPECT_EQ(mode_of(app_ / std::string(kManifestName)), 0644);
}

TEST(InstalledTree, NamesTheInstallDirectoryOfALeftover) {
    // A plain install path maps to itself. ".NAME.update-" followed by six characters maps to NAME
    // in the same parent, with dots inside NAME kept, as in "my.app".
    EXPECT_EQ(installed_tree("/h/opt/tarnwick"), "/h/opt/tarnwick");
    EXPECT_EQ(installed_tree("/h/opt/.tarnwick.update-Ab12Cd"), "/h/opt/tarnwick");
    EXPECT_EQ(installed_tree("/h/opt/.my.app.update-Ab12Cd"), "/h/opt/my.app");
    // Five characters after "update-" do not match, and neither does an empty name ("..update-"),
    // so the path comes back unchanged.
    EXPECT_EQ(installed_tree("/h/opt/.tarnwick.update-Ab12C"), "/h/opt/.tarnwick.update-Ab12C");
    EXPECT_EQ(installed_tree("/h/opt/..update-Ab12Cd"), "/h/opt/..update-Ab12Cd");
}

TEST(InstallManifest, ReadsOnlyItsOwnForm) {
    // Refused forms: a different version, a missing final newline, an empty line, an absolute
    // path, "..", a "./" prefix, a double slash, a tab, the manifest's own name, CRLF line ends,
    // and a name of 4097 characters.
    const struct {
        std::string text;
        bool reads;
    } cases[] = {
        {"tarnwick-manifest 1\nbin/\nbin/tarnwick\n", true},
        {"tarnwick-manifest 1\n", true},
        {"tarnwick-manifest 2\nbin/\n", false},
        {"tarnwick-manifest 1\nbin/", false},
        {"tarnwick-manifest 1\n\n", false},
        {"tarnwick-manifest 1\n/etc/passwd\n", false},
        {"tarnwick-manifest 1\nbin/../x\n", false},
        {"tarnwick-manifest 1\n./bin\n", false},
        {"tarnwick-manifest 1\nbin//x\n", false},
        {"tarnwick-manifest 1\nbin/\tx\n", false},
        {"tarnwick-manifest 1\n.tarnwick-manifest\n", false},
        {"tarnwick-manifest 1\r\nbin\r\n", false},
        {"tarnwick-manifest 1\n" + std::string(4097, 'a') + "\n", false},
    };
    for (const auto& c : cases) {
        auto read = read_manifest(c.text);
        EXPECT_EQ(read.has_value(), c.reads) << c.text;
        if (read) {
            // Every accepted text must be written back byte for byte, so the form has one spelling
            // for each list.
            EXPECT_EQ(write_manifest(*read), c.text);
        }
    }
}

// scripts/install-user and scripts/package write the manifest in bash; it must read here as
// the list of what is there.
TEST(InstallManifest, TheScriptsWriteTheFormThisReads) {
    TempDir temp{"tarnwick-manifest"};
    // The tree holds a nested directory, a file and a relative link, so the script has to list
    // each kind.
    fs::create_directories(temp.path() / "bin");
    fs::create_directories(temp.path() / "share" / "icons");
    write_file(temp.path() / "bin" / "tarnwick", "p");
    fs::create_symlink("../bin/tarnwick", temp.path() / "share" / "link");
    // TARNWICK_SOURCE_DIR is a string literal, joined by the compiler to the literals around it.
    // The command sources lib.sh and runs its write_manifest on the tree.
    const std::string command = "bash -c 'source \"" TARNWICK_SOURCE_DIR "/scripts/lib.sh\" && write_manifest \"" +
                                temp.path().string() + "\"'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto read = read_manifest(temp.read(std::string(kManifestName)));
    ASSERT_TRUE(read) << read.error();
    auto listed = list_tree(temp.path());
    ASSERT_TRUE(listed);
    // The script's list must equal list_tree of the same directory, and the tree must then check
    // as Own.
    EXPECT_EQ(*read, *listed);
    EXPECT_EQ(check_own_tree(temp.path()).kind, TreeCheck::Kind::Own);
}

// scripts/install-user records its staging trees in bash, and uninstall-user reads the shell's
// record there: both sides read the other's.
TEST(MadeTrees, TheScriptsAndTheShellReadEachOthersRecord) {
    TempDir temp{"tarnwick-made"};
    const fs::path app = temp.path() / "app";
    fs::create_directories(app);
    // The manifest makes app count as the shell's own, which tidy_beside below requires before it
    // removes anything.
    ASSERT_TRUE(write_tree_manifest(app));
    const std::string lib = "source \"" TARNWICK_SOURCE_DIR "/scripts/lib.sh\" && ";
    const std::string made_by_script = temp.path() / "by-script";
    // make_beside prints the path of the tree it made, followed by a newline, into the by-script
    // file.
    ASSERT_EQ(std::system(("bash -c '" + lib + "make_beside " + app.string() + " >" + made_by_script + "'").c_str()),
              0);
    auto shells = make_recorded_beside(app);
    ASSERT_TRUE(shells) << shells.error();
    // The trailing newline of the script's output is dropped to get the path.
    const fs::path scripts(read_file(made_by_script).substr(0, read_file(made_by_script).size() - 1));
    // The script and the shell add to the same record, so it holds both names.
    EXPECT_EQ(recorded_trees(app), (std::set<std::string>{scripts.filename().string(), shells->filename().string()}));
    const std::string listed = temp.path() / "listed";
    ASSERT_EQ(std::system(("bash -c '" + lib + "made_trees " + app.string() + " >" + listed + "'").c_str()), 0);
    // made_trees prints full paths, one per line and sorted. With two names, min and max give the
    // expected order.
    const std::string both = std::min(scripts, *shells).string() + "\n" + std::max(scripts, *shells).string() + "\n";
    EXPECT_EQ(read_file(listed), both);
    // Both recorded trees are removed, and so is the record file itself.
    tidy_beside(app, app);
    EXPECT_FALSE(fs::exists(scripts));
    EXPECT_FALSE(fs::exists(*shells));
    EXPECT_FALSE(fs::exists(made_record_of(app)));
}

TEST(MadeTrees, ARecordIsTrustedNoFurtherThanThePattern) {
    const struct {
        std::string text;
        std::set<std::string> names;
    } cases[] = {
        {"tarnwick-update-made 1\n.app.update-Ab12Cd\n", {".app.update-Ab12Cd"}},
        {"tarnwick-update-made 2\n.app.update-Ab12Cd\n", {}},
        {"tarnwick-update-made 1\n.app.update-Ab12Cd", {}},
        {"tarnwick-update-made 1\n../app\n.app.update-../x00\n.app.update-Ab12C\n.app.update-Ab12Cd/x\n", {}},
        {"tarnwick-update-made 1\n.other.update-Ab12Cd\n.app.update-zzzzzz\n", {".app.update-zzzzzz"}},
    };
    for (const auto& c : cases) {
        // A record reads only with version 1 and a final newline. Each line is then kept only if
        // it is a name of the pattern for "app": the fifth case drops ".other..." but keeps
        // ".app.update-zzzzzz".
        EXPECT_EQ(read_made(c.text, "app"), c.names) << c.text;
        // Whatever was read must survive write_made and reading again unchanged.
        EXPECT_EQ(read_made(write_made(c.names), "app"), c.names);
    }
}

}  // namespace
}  // namespace tarnwick::platform::linux_desktop
