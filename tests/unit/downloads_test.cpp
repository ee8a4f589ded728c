/*
 * Tests for download file handling, the download slot and the full save flow on the fake desktop.
 * It checks how names are suggested, how cleanup recognises staged files, and that the staging
 * folder stays private. It checks that copies never overwrite and never leave a truncated file,
 * even if killed midway. Slot tests cover admission, refusal and the kinds of ending. The flow
 * tests drive the real shell: the staged export waits for the save panel, a taken name brings the
 * panel back for a bounded number of rounds, and only a save, a cancel, the last round or a
 * missing window frees the slot.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/downloads_slot.hpp"
#include "platform/linux/download_files.hpp"
#include "unit/guard_fixture.hpp"
#include "unit/temp_dir.hpp"
#include "windows/downloads.hpp"

namespace tarnwick::downloads {
namespace {

namespace fs = std::filesystem;
using guard_fixture::app_url;

using platform::download_files::cleanup;
using platform::download_files::copy_new;
using platform::download_files::kStagingFolder;
using platform::download_files::staged_entry;
using platform::download_files::staged_file;
using platform::download_files::staging_folder;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// Uses lstat so a link reports its own mode, not its target's, and masks to the permission bits.
// The lstat result is not checked, so a failed call leaves the zeroed struct and yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The proposed name is cut to its last path part. Reserved device names, checked
// case-insensitively, get the "Tarnwick-" prefix. An empty name, a bare directory, ".." or a name
// that is not valid UTF-8 falls back to "Tarnwick-export". ':' and '?' are dropped.
TEST(DownloadNames, ReservedAndFallbackNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.xlsx", "report.xlsx"},  {"/home/u/Downloads/report.xlsx", "report.xlsx"},
        {"CON.txt", "Tarnwick-CON.txt"}, {"nul", "Tarnwick-nul"},
        {"", "Tarnwick-export"},         {"/tmp/", "Tarnwick-export"},
        {"..", "Tarnwick-export"},       {"bad\xff.csv", "Tarnwick-export"},
        {"a:b?.csv", "ab.csv"},
    };
    for (const auto& [proposed, suggested] : cases) EXPECT_EQ(suggested_name(proposed), suggested) << proposed;
}

// staged_entry accepts a UUID in several spellings (upper case, no hyphens, braces, urn:uuid
// prefix) followed by ".download", with at most one ".wkdownload" after it. It rejects other
// suffixes, an upper-case extension, a UUID one digit short or long, and non-UUID names. That
// makes 6 matches, which is the count cleanup must return.
TEST(DownloadFiles, CleanupRemovesOnlyStagedNamesAmongTheFirstThousand) {
    const std::pair<const char*, bool> names[] = {
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download", true},
        {"0B8F7C3E-1D2A-4C5B-9E6F-7A8B9C0D1E2F.download", true},
        {"0b8f7c3e1d2a4c5b9e6f7a8b9c0d1e2f.download", true},
        {"{0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f}.download", true},
        {"urn:uuid:0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download", true},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download.wkdownload", true},  // the engine's partial file
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.wkdownload", false},
        {"report.download.wkdownload", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download.wkdownload.wkdownload", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download.part", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.DOWNLOAD", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2.download", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2fa.download", false},
        {"report.download", false},
        {".download", false},
        {"0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f", false},
    };
    for (const auto& [name, staged] : names) EXPECT_EQ(staged_entry(name), staged) << name;

    TempDir scratch;
    const fs::path folder = scratch.path() / kStagingFolder;
    fs::create_directories(folder);
    for (const auto& [name, staged] : names) write_file(folder / name, "x");
    // A directory with a staged name is neither removed nor counted, because cleanup only deletes
    // files.
    fs::create_directory(folder / "1b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download");  // not a file: stays
    EXPECT_EQ(cleanup(scratch.path()), 6U);
    for (const auto& [name, staged] : names) EXPECT_EQ(fs::exists(folder / name), !staged) << name;
    EXPECT_TRUE(fs::is_directory(folder));
    // Without a cache path, or with a missing one, cleanup removes nothing and returns 0.
    EXPECT_EQ(cleanup(std::nullopt), 0U);
    EXPECT_EQ(cleanup(scratch.path() / "missing"), 0U);
}

// %012d pads i to twelve digits, so i = 7 gives "00000000-0000-4000-8000-000000000007.download", a
// valid staged name. Of 1100 such files, one cleanup removes exactly 1000 and leaves 100 for a
// later call.
TEST(DownloadFiles, CleanupLooksAtNoMoreThanAThousandEntries) {
    TempDir scratch;
    const fs::path folder = scratch.path() / kStagingFolder;
    fs::create_directories(folder);
    for (int i = 0; i < 1100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "00000000-0000-4000-8000-%012d.download", i);
        write_file(folder / name, "");
    }
    EXPECT_EQ(cleanup(scratch.path()), 1000U);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 100);
}

// staging_folder creates cache/download-temp with mode 0700 and returns an error value on failure.
// Parents it creates are also 0700.
TEST(DownloadFiles, TheStagingFolderIsPrivate) {
    TempDir scratch;
    const fs::path cache = scratch.path() / "cache" / "io.tarnwick.desktop";
    const auto folder = staging_folder(cache);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, cache / "download-temp");
    EXPECT_EQ(mode_of(*folder), 0700U);
    EXPECT_EQ(mode_of(cache), 0700U) << "parents made here are private too";

    // A folder an older build left readable for everyone is narrowed; a link is refused.
    ASSERT_EQ(::chmod(folder->c_str(), 0755), 0);
    // A folder found at 0755 is narrowed back to 0700; a symlinked download-temp and a relative
    // cache path are both refused.
    ASSERT_TRUE(staging_folder(cache));
    EXPECT_EQ(mode_of(*folder), 0700U);
    const fs::path linked = scratch.path() / "linked";
    fs::create_directories(linked);
    fs::create_directory_symlink(scratch.path(), linked / "download-temp");
    EXPECT_FALSE(staging_folder(linked));
    EXPECT_FALSE(staging_folder("relative/cache"));
}

// copy_new writes only a new file, with no bits beyond 0666. It refuses an existing file without
// touching it, and refuses a dangling symlink without creating the link's target.
TEST(DownloadFiles, CopyNeverOverwritesAndLeavesNoPartialFile) {
    TempDir scratch;
    const fs::path source = scratch.path() / "staged";
    const std::string content(20000, 'e');  // more than one buffer
    write_file(source, content);

    const fs::path saved = scratch.path() / "saved.csv";
    ASSERT_TRUE(copy_new(source, saved));
    EXPECT_EQ(read_file(saved), content);
    EXPECT_EQ(mode_of(saved) & ~0666U, 0U);

    const fs::path existing = scratch.path() / "existing.csv";
    write_file(existing, "keep me");
    EXPECT_FALSE(copy_new(source, existing));
    EXPECT_EQ(read_file(existing), "keep me");
    fs::create_symlink(scratch.path() / "nowhere", scratch.path() / "dangling");
    EXPECT_FALSE(copy_new(source, scratch.path() / "dangling"));
    EXPECT_FALSE(fs::exists(scratch.path() / "nowhere"));

    // A source that opens but cannot be read: the destination made for it is removed again.
    const fs::path unread = scratch.path() / "unread.csv";
    // A directory as the source opens but cannot be read, so the destination already made for it
    // is removed again.
    const auto failed = copy_new(scratch.path(), unread);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(unread));
    EXPECT_FALSE(copy_new(scratch.path() / "missing", scratch.path() / "other.csv"));
    EXPECT_FALSE(fs::exists(scratch.path() / "other.csv"));
}

// Each round forks a child that copies 8 MiB and kills it after 200 µs plus 1500 µs per round, up
// to 16.7 ms in round 11. Any file left under the chosen name must be the full size. cut_short
// counts the children that died by the signal.
TEST(DownloadFiles, ACopyKilledMidwayLeavesNothingUnderTheChosenName) {
    TempDir scratch;
    const fs::path source = scratch.path() / "staged";
    const std::string content(8 * 1024 * 1024, 'k');
    write_file(source, content);
    int cut_short = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path chosen = scratch.path() / ("export-" + std::to_string(round) + ".csv");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves by _exit so the forked copy of the test process skips exit handlers and
        // gtest's teardown.
        if (child == 0) ::_exit(copy_new(source, chosen) ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 1500 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++cut_short;
        // The whole export or no file: a truncated one under the chosen name is what is ruled out.
        if (fs::exists(chosen)) {
            EXPECT_EQ(fs::file_size(chosen), content.size()) << "round " << round;
        }
    }
    EXPECT_GT(cut_short, 0) << "no copy was ever killed midway; the test proved nothing";
}

// ---- The slot ----------------------------------------------------------------------------------

std::string fixed_uuid() { return "0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f"; }

// The source is always the application dashboard with no gesture, so only the URL and the cache
// path vary; a nullopt cache leaves staged_file_in with nowhere to stage.
struct SlotBench {
    Admission ask(DownloadId id, const std::string& from, std::optional<fs::path> cache) {
        return requested(slot, lifecycle, id, from, platform::DownloadSource{app_url("/dashboard"), false},
                         "report.csv", staged_file_in(cache, &fixed_uuid));
    }
    TempDir scratch;
    Slot slot;
    GuardedMutex<lifecycle::ActivityState> lifecycle;
    const std::string url = app_url("/export.csv");
};

class DownloadSlot : public ::testing::Test, public SlotBench {};

// Every case is refused, and only a taken slot reports busy. The slot's contents are left as they
// were and download_busy is never set. An empty url means the bench's default export URL.
TEST_F(DownloadSlot, RefusalsAreSilentExceptForABusySlot) {
    struct Case {
        const char* name;
        std::function<void(SlotBench&)> setup;
        std::string url;
        bool busy = false;
    };
    const Case cases[] = {
        {"blocked url", [](SlotBench&) {}, "file:///etc/passwd"},
        {"blob of another origin", [](SlotBench&) {}, "blob:https://example.com/0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f"},
        {"slot poisoned", [](SlotBench& t) { t.slot.poison_for_testing(); }, ""},
        {"slot taken",
         [](SlotBench& t) {
             *t.slot.lock() = Transfer{9, "u", "t", "n"};
         },
         "", true},
        {"lifecycle poisoned", [](SlotBench& t) { t.lifecycle.poison_for_testing(); }, ""},
        {"print running", [](SlotBench& t) { t.lifecycle.lock()->print_busy = true; }, ""},
        {"committed", [](SlotBench& t) { t.lifecycle.lock()->committed = true; }, ""},
        {"update transfer", [](SlotBench& t) { t.lifecycle.lock()->update_busy = true; }, ""},
    };
    for (const auto& c : cases) {
        SlotBench fresh;
        c.setup(fresh);
        // Captured before ask, so the check below proves a refusal neither fills nor empties the
        // slot.
        const bool taken_before = !fresh.slot.is_poisoned() && fresh.slot.lock()->has_value();
        const Admission admission = fresh.ask(1, c.url.empty() ? url : c.url, fresh.scratch.path());
        EXPECT_FALSE(admission.go) << c.name;
        EXPECT_EQ(admission.busy, c.busy) << c.name;
        // A poisoned half is not read back, so its checks are skipped.
        if (!fresh.slot.is_poisoned()) {
            EXPECT_EQ(fresh.slot.lock()->has_value(), taken_before) << c.name;
        }
        if (!fresh.lifecycle.is_poisoned()) {
            EXPECT_FALSE(fresh.lifecycle.lock()->download_busy) << c.name;
        }
    }
    EXPECT_FALSE(ask(1, url, std::nullopt).go) << "no cache directory";
    EXPECT_FALSE(slot.lock()->has_value());
}

// An open document window does not block a download. The destination is the fixed staged name
// inside download-temp, which is created with mode 0700.
TEST_F(DownloadSlot, AcceptedWhileADocumentWindowIsOpenAndStagedPrivately) {
    lifecycle.lock()->auxiliary_windows.insert("aux-1");
    const Admission admission = ask(7, url, scratch.path());
    ASSERT_TRUE(admission.go);
    EXPECT_EQ(admission.destination, scratch.path() / "download-temp" / (fixed_uuid() + ".download"));
    EXPECT_TRUE(lifecycle.lock()->download_busy);
    const auto transfer = *slot.lock();
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->id, 7U);
    EXPECT_EQ(transfer->name, "report.csv");
    EXPECT_EQ(mode_of(scratch.path() / "download-temp"), 0700U);
}

// A refused second request must not disturb the first: its end reports, success or failure, yield
// nothing and leave the slot, busy flag and staged content in place. Only the first id's
// successful end gives a save of the staged file.
TEST_F(DownloadSlot, ASecondDownloadOfTheSameUrlDoesNotEndTheFirst) {
    const Admission first = ask(1, url, scratch.path());
    ASSERT_TRUE(first.go);
    write_file(first.destination, "half of it");
    // The double click: the same URL again, refused because the slot is taken...
    EXPECT_TRUE(ask(2, url, scratch.path()).busy);
    // ...and the engine reports the refused one's end, also as a failure.
    EXPECT_FALSE(finished(slot, 2, false, &staged_file));
    EXPECT_FALSE(finished(slot, 2, true, &staged_file));
    EXPECT_TRUE(slot.lock()->has_value());
    EXPECT_TRUE(lifecycle.lock()->download_busy);
    EXPECT_EQ(read_file(first.destination), "half of it");

    const Ended ended = finished(slot, 1, true, &staged_file).value();
    EXPECT_EQ(ended.kind, Ended::Kind::save);
    EXPECT_EQ(ended.temp, first.destination);
    EXPECT_EQ(ended.name, "report.csv");
    EXPECT_TRUE(slot.lock()->has_value()) << "the transfer stays until the copy has ended";
}

// A successful end with nothing staged is incomplete, and so is a failed end with a staged file.
// clear empties the slot and download_busy so the next request is admitted.
TEST_F(DownloadSlot, AFailedOrUnstagedTransferIsIncompleteAndClearFreesTheSlot) {
    const Admission admission = ask(1, url, scratch.path());
    ASSERT_TRUE(admission.go);
    EXPECT_EQ(finished(slot, 1, true, &staged_file).value().kind, Ended::Kind::incomplete) << "nothing was staged";
    clear(slot, lifecycle);
    const Admission again = ask(2, url, scratch.path());
    ASSERT_TRUE(again.go);
    write_file(again.destination, "x");
    EXPECT_EQ(finished(slot, 2, false, &staged_file).value().kind, Ended::Kind::incomplete);

    clear(slot, lifecycle);
    EXPECT_FALSE(slot.lock()->has_value());
    EXPECT_FALSE(lifecycle.lock()->download_busy);
    EXPECT_TRUE(ask(3, url, scratch.path()).go);

    // A poisoned half stays set and keeps the next download out.
    lifecycle.poison_for_testing();
    // With the lifecycle poisoned, clear still empties the slot, but a poisoned slot refuses the
    // next download.
    clear(slot, lifecycle);
    EXPECT_FALSE(slot.lock()->has_value());
    slot.poison_for_testing();
    EXPECT_FALSE(ask(4, url, scratch.path()).go);
}

// ---- The flow on the fake desktop ------------------------------------------------------------

class DownloadFlow : public guard_fixture::ShellTest {
protected:
    // The comma operator stores the staged path left in destination, only when requested admitted
    // the download, and still returns true.
    bool start(DownloadId id) {
        std::string destination = "/home/u/Downloads/report.csv";
        return requested(app, id, app_url("/export.csv"), application, destination, scratch.path()) &&
               (staged = destination, true);
    }
    // Polls for up to 2.5 s (500 × 5 ms), because the copy frees the slot on another thread.
    bool slot_empty() {
        for (int i = 0; i < 500; ++i) {
            if (!app.state<ShellState>().transfer.lock()->has_value()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits for the copy thread's notice, then shows it.
    std::vector<std::string> notices_after_copy() {
        (void)desktop.wait_for_pending(1, std::chrono::seconds(2));
        return settle_notices();
    }
    const platform::DownloadSource application{app_url("/dashboard"), false};
    TempDir scratch;
    fs::path staged;
};

// Not choosing a name cancels at any round, and a copy saves. A failed copy with the staged file
// still present offers the panel again until round kMaxSaveRounds, where the export is not saved.
// A failed copy with nothing staged is not saved even in round 1.
TEST(DownloadSave, ATakenNameOffersThePanelAgainUntilTheRoundsRunOut) {
    const struct {
        bool chosen, copied, staged_left;
        int round;
        Saved next;
    } cases[] = {
        {false, false, true, 1, Saved::cancelled},
        {false, false, true, kMaxSaveRounds, Saved::cancelled},
        {true, true, false, 1, Saved::saved},
        {true, false, true, 1, Saved::choose_again},
        {true, false, true, kMaxSaveRounds - 1, Saved::choose_again},
        {true, false, true, kMaxSaveRounds, Saved::not_saved},
        {true, false, false, 1, Saved::not_saved},  // nothing left to copy from
    };
    for (const auto& c : cases) {
        EXPECT_EQ(after_save(c.chosen, c.copied, c.staged_left, c.round), c.next)
            << c.chosen << c.copied << c.staged_left << " round " << c.round;
    }
}

TEST_F(DownloadFlow, SavedWhereTheUserChose) {
    const fs::path chosen = scratch.path() / "chosen.csv";
    ASSERT_TRUE(start(1));
    write_file(staged, "a,b\n1,2\n");
    finished(app, 1, true);
    desktop.run_pending();
    ASSERT_EQ(desktop.panels.size(), 1U);
    EXPECT_EQ(desktop.panels.back().panel.suggested_name, "report.csv");
    desktop.panels.back().done(chosen.string());
    ASSERT_TRUE(slot_empty());
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(read_file(chosen), "a,b\n1,2\n");
    EXPECT_EQ(notices_after_copy(), (std::vector<std::string>{kSaved}));
    EXPECT_FALSE(lifecycle_lock().lock()->download_busy);
}

// An existing file is never written over: the user hears why, the export stays staged and the
// panel comes back, until they save it elsewhere or cancel.
TEST_F(DownloadFlow, ATakenNameKeepsTheExportAndOffersThePanelAgain) {
    const fs::path taken = scratch.path() / "existing.csv";
    write_file(taken, "keep me");
    // Runs twice with a new id each time: first the user saves elsewhere on the second panel, then
    // cancels it. The taken file is checked unchanged after each.
    for (const bool save_elsewhere : {true, false}) {
        ASSERT_TRUE(start(save_elsewhere ? 1 : 2));
        write_file(staged, "a,b\n1,2\n");
        finished(app, save_elsewhere ? 1 : 2, true);
        desktop.run_pending();
        const std::size_t panels = desktop.panels.size();
        desktop.panels.back().done(taken.string());
        // The refused copy reports back from the copy thread, so the test waits for that pending
        // item before running it.
        ASSERT_TRUE(desktop.wait_for_pending(1, std::chrono::seconds(2)));
        desktop.run_pending();
        EXPECT_EQ(read_file(taken), "keep me");
        EXPECT_TRUE(fs::exists(staged)) << "the export is kept";
        EXPECT_TRUE(app.state<ShellState>().transfer.lock()->has_value()) << "and so is the slot";
        EXPECT_TRUE(lifecycle_lock().lock()->download_busy);
        ASSERT_EQ(desktop.open_boxes().size(), 1U);
        EXPECT_EQ(desktop.open_boxes().front()->box.text, kNotSaved);
        EXPECT_EQ(desktop.panels.size(), panels) << "the panel waits for the notice";

        desktop.answer_box_ok();
        desktop.run_pending();
        ASSERT_EQ(desktop.panels.size(), panels + 1) << "the panel is back";
        EXPECT_EQ(desktop.panels.back().panel.suggested_name, "report.csv");
        const fs::path elsewhere = scratch.path() / "elsewhere.csv";
        if (save_elsewhere) {
            desktop.panels.back().done(elsewhere.string());
        } else {
            desktop.panels.back().done(std::nullopt);
        }
        ASSERT_TRUE(slot_empty());
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_FALSE(lifecycle_lock().lock()->download_busy);
        if (save_elsewhere) {
            EXPECT_EQ(read_file(elsewhere), "a,b\n1,2\n");
            EXPECT_EQ(notices_after_copy().back(), kSaved);
        } else {
            (void)desktop.wait_for_pending(1, std::chrono::milliseconds(200));
            EXPECT_TRUE(desktop.open_boxes().empty()) << "a cancel says nothing";
        }
    }
    EXPECT_EQ(read_file(taken), "keep me");
}

// Each round needs the user, and the rounds are bounded even so; without a window for the panel
// the export is given up silently, as a cancel.
TEST_F(DownloadFlow, TheRoundsAreBoundedAndNoWindowIsACancel) {
    const fs::path taken = scratch.path() / "existing.csv";
    write_file(taken, "keep me");
    ASSERT_TRUE(start(1));
    write_file(staged, "x");
    finished(app, 1, true);
    desktop.run_pending();
    for (int round = 1; round <= kMaxSaveRounds; ++round) {
        ASSERT_EQ(desktop.panels.size(), static_cast<std::size_t>(round));
        desktop.panels.back().done(taken.string());
        ASSERT_TRUE(desktop.wait_for_pending(1, std::chrono::seconds(2))) << round;
        desktop.run_pending();
        ASSERT_EQ(desktop.open_boxes().size(), 1U) << round;
        EXPECT_EQ(desktop.open_boxes().front()->box.text, kNotSaved);
        desktop.answer_box_ok();
        desktop.run_pending();
    }
    EXPECT_EQ(desktop.panels.size(), static_cast<std::size_t>(kMaxSaveRounds)) << "no panel after the last round";
    EXPECT_TRUE(slot_empty());
    EXPECT_FALSE(fs::exists(staged));

    ASSERT_TRUE(start(2));
    write_file(staged, "x");
    finished(app, 2, true);
    desktop.run_pending();
    desktop.panels.back().done(taken.string());
    ASSERT_TRUE(desktop.wait_for_pending(1, std::chrono::seconds(2)));
    desktop.run_pending();
    // The main window is removed before the box is dismissed, so the panel has nowhere to open and
    // the export is dropped as a cancel would drop it.
    desktop.remove_window("main");
    desktop.answer_box_ok();
    desktop.run_pending();
    EXPECT_TRUE(slot_empty());
    EXPECT_FALSE(fs::exists(staged));
}

// While the save panel is open the slot is still taken, so another request is refused with the
// busy notice. The panel's cancel then adds no notice of its own.
TEST_F(DownloadFlow, CancelFreesTheSlotSilently) {
    ASSERT_TRUE(start(1));
    write_file(staged, "x");
    finished(app, 1, true);
    desktop.run_pending();
    ASSERT_EQ(desktop.panels.size(), 1U);
    std::string other = "x.csv";
    EXPECT_FALSE(requested(app, 2, app_url("/other.csv"), application, other, scratch.path()))
        << "busy while the panel is open";
    desktop.panels.back().done(std::nullopt);
    ASSERT_TRUE(slot_empty());
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kBusy}));
    EXPECT_TRUE(start(3));
}

// A failed end removes both the staged file and the engine's partial file, frees the slot, shows
// the incomplete notice and opens no panel.
TEST_F(DownloadFlow, AFailedTransferLeavesNoFile) {
    ASSERT_TRUE(start(1));
    // The engine's partial file as a failed transfer leaves it, with or without the staged name.
    write_file(staged, "half");
    write_file(staged.string() + ".wkdownload", "half");
    finished(app, 1, false);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(staged.string() + ".wkdownload"));
    EXPECT_TRUE(app.state<ShellState>().transfer.lock()->has_value() == false);
    EXPECT_EQ(settle_notices(), (std::vector<std::string>{kIncomplete}));
    EXPECT_TRUE(desktop.panels.empty());
}

// A reload challenge is opened directly on the lifecycle state. An admitted download withdraws it:
// the challenge id is cleared, and one release event carrying that id goes to the page.
TEST_F(DownloadFlow, ADownloadWithdrawsThePagesOpenChallenge) {
    connect();
    const auto challenge = lifecycle_lock().lock()->request(lifecycle::Action::reload, clock.now());
    ASSERT_TRUE(challenge);
    ASSERT_TRUE(start(1));
    desktop.run_pending();
    EXPECT_TRUE(challenge_id().empty());
    const auto released = events(guarded::kReleaseEvent);
    ASSERT_EQ(released.size(), 1U);
    EXPECT_NE(released.front().find(challenge->id), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::downloads
