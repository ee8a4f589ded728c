// The configuration folder's files: what the shell reads must be a plain file it can read
// without waiting, and what it writes never goes through a name someone else put there.
#include "core/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "unit/temp_dir.hpp"

namespace tarnwick::files {
namespace {

using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;
namespace fs = std::filesystem;

// Lists the entry names directly inside dir, without going into subfolders; a set makes each
// comparison ignore order and catch any extra leftover name.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(FileStore, ReadsOnlyAPlainFileWithinTheLimit) {
    TempDir temp;
    write_file(temp.file("plain"), "12345");
    fs::create_symlink(temp.file("plain"), temp.file("link"));
    fs::create_directory(temp.file("folder"));
    // The FIFO is made with no writer, so it exercises the non-blocking refusal further down; the
    // ASSERT stops the test if it cannot be created.
    ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);

    const ReadOutcome plain = read_regular(temp.file("plain"), 5);
    EXPECT_EQ(plain.status, ReadStatus::ok);
    EXPECT_EQ(plain.bytes, "12345");
    // The five-byte file passes at a limit of 5 but not at 4, so the limit is the largest size
    // still accepted.
    EXPECT_EQ(read_regular(temp.file("plain"), 4).status, ReadStatus::refused) << "one byte over the limit";
    EXPECT_EQ(read_regular(temp.file("absent"), 5).status, ReadStatus::missing);
    EXPECT_EQ(read_regular(temp.file("link"), 5).status, ReadStatus::refused) << "a link is not followed";
    EXPECT_EQ(read_regular(temp.file("folder"), 5).status, ReadStatus::refused);
    // A character device that never ends is refused rather than read up to the limit.
    EXPECT_EQ(read_regular("/dev/zero", 5).status, ReadStatus::refused);

    // A FIFO with no writer: a blocking open would wait here for ever.
    auto fifo = std::async(std::launch::async, [&] { return read_regular(temp.file("fifo"), 5).status; });
    // If the read hangs, the std::async future's destructor would also wait for ever, so the test
    // first frees the blocked reader and only then moves on to the result.
    if (fifo.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO blocked";
        const int writer = ::open(temp.file("fifo").c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
        fifo.wait();
        ::close(writer);
    }
    EXPECT_EQ(fifo.get(), ReadStatus::refused);
    // The bounded read refuses the FIFO as well, and returns a value that tests false.
    EXPECT_FALSE(read_bounded(temp.file("fifo"), 5));

    // A system file may be a link (/etc/os-release is one): followed when asked, and what it
    // points to must still be a plain file within the limit.
    fs::create_symlink(temp.file("fifo"), temp.file("link-to-fifo"));
    // Following happens only when asked: the same link was refused above without Links::follow.
    // The limit still applies to the file it points to, so 5 passes and 4 fails.
    EXPECT_EQ(read_regular(temp.file("link"), 5, Links::follow).bytes, "12345");
    EXPECT_EQ(read_regular(temp.file("link"), 4, Links::follow).status, ReadStatus::refused);
    EXPECT_EQ(read_regular(temp.file("link-to-fifo"), 5, Links::follow).status, ReadStatus::refused);
}

TEST(FileStore, KeepsAnUnreadableFileAsideBeforeItIsReplaced) {
    TempDir temp;
    const std::string dir = temp.path().string();
    // Accepts text made only of the digits 0 to 9, so "123" passes and "12a" is refused.
    const auto digits = [](std::string_view text) { return text.find_first_not_of("0123456789") == text.npos; };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // puts something at the name, or nothing
        bool kept_aside;
    };
    // With a limit of 5, "123456" is over by one byte. The FIFO and the link are refused because
    // they are not plain files, so each of these is kept aside; a missing name or a readable one
    // is left where it is.
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, false},
        {"readable", [](const std::string& path) { write_file(path, "123"); }, false},
        {"refused text", [](const std::string& path) { write_file(path, "12a"); }, true},
        {"over the limit", [](const std::string& path) { write_file(path, "123456"); }, true},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
        {"link", [&](const std::string& path) { fs::create_symlink(temp.file("elsewhere"), path); }, true},
    };
    write_file(temp.file("elsewhere"), "123");
    for (const auto& c : cases) {
        const std::string path = temp.file("settings");
        fs::remove(path);
        fs::remove(path + ".unreadable");  // the last case's (a FIFO would hold the write)
        // An older aside file is planted each round, so the test can see that it is replaced only
        // when something new is kept aside.
        write_file(path + ".unreadable", "an older one");
        c.make(path);
        // symlink_status records the link itself rather than its target, so the comparison further
        // down shows the entry was renamed as it was.
        const auto before = fs::symlink_status(path).type();
        ASSERT_TRUE(keep_unreadable_aside(dir, "settings", 5, digits).has_value()) << c.what;
        // The name survives only when it held a readable file. For example, "missing" had nothing
        // before and still has nothing, and "FIFO" has been moved away.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.kept_aside && before != fs::file_type::not_found) << c.what;
        if (c.kept_aside) {
            EXPECT_EQ(fs::symlink_status(path + ".unreadable").type(), before) << c.what << ": the user's file is kept";
        } else {
            EXPECT_EQ(read_file(path + ".unreadable"), "an older one") << c.what;
        }
    }
    EXPECT_EQ(read_file(temp.file("elsewhere")), "123") << "a link is moved, not what it points to";
}

TEST(FileStore, ReplaceNeverWritesThroughALinkAndLeavesNoTemporary) {
    TempDir temp;
    TempDir elsewhere;
    write_file(elsewhere.file("victim"), "untouched");
    // Links at the fixed name earlier builds used as their temporary.
    ASSERT_EQ(::link(elsewhere.file("victim").c_str(), temp.file("prefs.pending").c_str()), 0);
    // This symlink is spelled like a template with its X's left in; it and the hard link must both
    // survive untouched.
    fs::create_symlink(elsewhere.file("victim"), temp.file("prefs.pending.XXXXXX"));

    ASSERT_TRUE(replace_file(temp.path().string(), "prefs.pending", "prefs", "new"));
    EXPECT_EQ(read_file(temp.file("prefs")), "new");
    EXPECT_EQ(read_file(elsewhere.file("victim")), "untouched");
    // Exactly these three names remain: the new file, plus the two planted names left as they
    // were.
    EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"prefs", "prefs.pending", "prefs.pending.XXXXXX"}));
    struct stat info {};
    ASSERT_EQ(::stat(temp.file("prefs").c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A rename that fails (a folder holds the name) keeps the folder and removes the temporary.
    fs::create_directory(temp.file("taken"));
    EXPECT_FALSE(replace_file(temp.path().string(), "taken.pending", "taken", "x"));
    EXPECT_TRUE(fs::is_directory(temp.file("taken")));
    EXPECT_EQ(names_in(temp.path()).count("taken"), 1u);
    // The four names are prefs, the two planted names and the taken folder.
    EXPECT_EQ(names_in(temp.path()).size(), 4u) << "no taken.pending.* left";
    // A folder that does not exist makes the replace fail instead of creating anything.
    EXPECT_FALSE(replace_file(temp.file("absent"), "a.pending", "a", "x"));
}

TEST(FileStore, RemovesOnlyTheTemporariesOfInterruptedWrites) {
    TempDir temp;
    TempDir elsewhere;
    const std::string dir = temp.path().string();
    write_file(elsewhere.file("target"), "kept");
    for (const char* name :
         {"user-defaults.ini", "user-defaults.ini.unreadable", "user-defaults.ini.Ab3xY9", "user-defaults.ini.000000",
          "user-defaults.ini.Ab3xY", "window.pending.json", "window.pending.json.q1W2e3", "window.json"}) {
        write_file(temp.file(name), "");
    }
    fs::create_symlink(elsewhere.file("target"), temp.file("user-defaults.ini.linkab"));
    fs::create_directory(temp.file("user-defaults.ini.folder"));

    // Of the names after "user-defaults.ini.", the six-character suffixes go (Ab3xY9, 000000, and
    // the link linkab). Ab3xY and unreadable stay, and so does the folder even though its suffix
    // also has six characters.
    remove_temporaries(dir, "user-defaults.ini");
    remove_temporaries(dir, "window.pending.json");
    // remove_leftover removes the exact name given; for a folder, it leaves the folder in place.
    remove_leftover(dir, "window.pending.json");
    remove_leftover(dir, "user-defaults.ini.folder");
    // A folder that does not exist is ignored, with no exception.
    remove_temporaries(temp.file("absent"), "x");

    EXPECT_EQ(names_in(temp.path()),
              (std::set<std::string>{"user-defaults.ini", "user-defaults.ini.unreadable", "user-defaults.ini.Ab3xY",
                                     "user-defaults.ini.folder", "window.json"}));
    EXPECT_EQ(read_file(elsewhere.file("target")), "kept") << "a link is removed, not what it points to";
}

}  // namespace
}  // namespace tarnwick::files
