// The running download: who may start one, its window with the amounts that arrived and a
// Cancel, and the quit or reload it holds up, which the user may let go on by cancelling it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/download_offer.hpp"
#include "bridge/guarded_actions.hpp"
#include "model/downloads_slot.hpp"
#include "platform/linux/download_files.hpp"
#include "unit/guard_fixture.hpp"
#include "unit/temp_dir.hpp"
#include "windows/downloads.hpp"

namespace tarnwick::downloads {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using guard_fixture::app_url;
using lifecycle::Action;
using platform::download_files::kPartialSuffix;
using platform::download_files::kStagingFolder;
using platform::download_files::staged_file;
using testing_files::TempDir;
using testing_files::write_file;

// Builds a DownloadSource from a referrer and a gesture flag; any later fields keep their
// defaults, so the sub-frame test sets sub_frame itself.
platform::DownloadSource from(std::optional<std::string> referrer, bool gesture = false) {
    return platform::DownloadSource{std::move(referrer), gesture};
}

// Fixed name handed to staged_file_in, so the staged path is the same in every run.
std::string fixed_uuid() { return "0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f"; }

// Gives each case its own slot, lifecycle state and scratch cache. ask always requests the
// application's /export.csv as report.csv, so only the source decides the outcome.
struct Slotted {
    Admission ask(DownloadId id, const platform::DownloadSource& source) {
        return requested(slot, lifecycle, id, app_url("/export.csv"), source, "report.csv",
                         staged_file_in(scratch.path(), &fixed_uuid));
    }
    TempDir scratch;
    Slot slot;
    GuardedMutex<lifecycle::ActivityState> lifecycle;
};

// A referrer from the application origin, or a blob of it, is admitted; a missing, other-host,
// other-port, plain-http, unparsable or about:blank referrer is refused unless the user made a
// gesture. Each case is checked four ways: go, needs_gesture as its opposite, and both the slot
// and download_busy set only when admitted.
TEST(DownloadSource, AForeignOrUnknownStarterNeedsTheUsersGesture) {
    const std::string blob_id = "/0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f";
    const struct {
        platform::DownloadSource source;
        bool go;
    } cases[] = {
        {from(app_url("/dashboard/quotes?x=1")), true},
        {from("blob:" + app_url(blob_id)), true},
        {from(std::nullopt), false},  // the page withheld its referrer
        {from("https://localhost:1/frame"), false},
        {from("https://example.com/frame"), false},
        {from("blob:https://example.com" + blob_id), false},
        {from("http://" + app_url("/").substr(8)), false},  // the same host without TLS
        {from("not a url"), false},
        {from("about:blank"), false},
        {from(std::nullopt, true), true},
        {from("https://example.com/frame", true), true},
    };
    // Each case gets a fresh bench, so a slot taken by an earlier admission cannot turn a later
    // case into a busy refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.referrer.value_or("(none)") + (c.source.user_gesture ? " with a gesture" : ""));
        Slotted bench;
        const Admission admission = bench.ask(1, c.source);
        EXPECT_EQ(admission.go, c.go);
        EXPECT_EQ(admission.needs_gesture, !c.go);
        EXPECT_EQ(bench.slot.lock()->has_value(), c.go);
        EXPECT_EQ(bench.lifecycle.lock()->download_busy, c.go);
    }
    // A blob of the application origin only the application can have made: a document window's
    // export, from an about:blank page that has no referrer to give.
    Slotted bench;
    // Here the download URL itself, not the referrer, is the application's blob, and it is
    // admitted with no referrer and no gesture.
    EXPECT_TRUE(requested(bench.slot, bench.lifecycle, 1, "blob:" + app_url(blob_id), from(std::nullopt), "x.csv",
                          staged_file_in(bench.scratch.path(), &fixed_uuid))
                    .go);
}

// The referrer is an application page in every case, so for a sub-frame the verdict has to come
// from the download URL: another origin's URL needs a gesture, while the application's own URL or
// blob goes without one.
TEST(DownloadSource, ASubFrameDownloadsForTheOriginOfItsOwnDocument) {
    // The referrer of a sub-frame's navigation is the page that made the frame: an application
    // page embedding another origin's frame must not lend it the application's word.
    const std::string blob_id = "/0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f";
    const struct {
        std::string url;
        bool gesture;
        bool go;
    } cases[] = {
        {"https://example.com/widget", false, false},
        {"https://example.com/widget", true, true},
        {app_url("/export.csv"), false, true},
        {"blob:" + app_url(blob_id), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.gesture ? " with a gesture" : ""));
        Slotted bench;
        platform::DownloadSource source = from(app_url("/dashboard"), c.gesture);
        // Marks the source as a sub-frame so the application referrer is not taken as the frame's
        // own origin.
        source.sub_frame = true;
        const Admission admission = requested(bench.slot, bench.lifecycle, 1, c.url, source, "x.csv",
                                              staged_file_in(bench.scratch.path(), &fixed_uuid));
        EXPECT_EQ(admission.go, c.go);
        EXPECT_EQ(admission.needs_gesture, !c.go);
    }
}

// Sizes use decimal steps of 1000 with one decimal and rounding. For example, 1550 gives 1.6 kB,
// and 999,950 would round to 1000.0 kB, so it moves up to 1.0 MB. The uint64 maximum, about
// 1.8447e19, reads 18.4 EB.
TEST(DownloadText, SizesReadAsFileManagersShowThem) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},      {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1.0 kB"},    {1550, "1.6 kB"},        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, {12'500'000, "12.5 MB"}, {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(size_text(bytes), text) << bytes;
    // A total of 0 means the size is unknown, so only the amount received is shown; a known total
    // gives the "X of Y" form.
    EXPECT_EQ(amount_text(2'500'000, 0), "2.5 MB");
    EXPECT_EQ(amount_text(2'500'000, 10'000'000), "2.5 MB of 10.0 MB");
}

// Progress is reported only for the slot's id, and at least 250 ms after the last accepted report:
// 249 ms is dropped, 250 ms passes. That caps reports at four per second. The fraction is negative
// for an unknown total, 2000/8000 gives 0.25, and 9000/8000 is capped at 1.0.
TEST(DownloadProgress, OnlyTheRunningTransferAndAtMostFourTimesASecond) {
    Slotted bench;
    ASSERT_TRUE(bench.ask(1, from(app_url("/dashboard"))).go);
    const Instant start{};
    const auto first = progress(bench.slot, 1, 500, 0, start);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "report.csv");
    EXPECT_EQ(first->progress, "500 bytes");
    EXPECT_LT(first->fraction, 0) << "the size is unknown";
    EXPECT_FALSE(progress(bench.slot, 1, 800, 0, start + 249ms));
    // At 1 s the throttle would let this through, so the refusal can only come from the wrong id.
    EXPECT_FALSE(progress(bench.slot, 2, 800, 0, start + 1s)) << "not the slot's download";
    const auto later = progress(bench.slot, 1, 2'000, 8'000, start + 250ms);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->progress, "2.0 kB of 8.0 kB");
    EXPECT_DOUBLE_EQ(later->fraction, 0.25);
    // More than announced never shows more than all of it.
    EXPECT_DOUBLE_EQ(progress(bench.slot, 1, 9'000, 8'000, start + 1s)->fraction, 1.0);

    // A failed end is incomplete; after any end, progress is dropped and a second finished yields
    // nothing.
    EXPECT_EQ(finished(bench.slot, 1, false, &staged_file).value().kind, Ended::Kind::incomplete);
    EXPECT_FALSE(progress(bench.slot, 1, 9'500, 8'000, start + 2s)) << "the transfer has ended";
    EXPECT_FALSE(finished(bench.slot, 1, false, &staged_file)) << "one end per download";
}

// cancel returns the running transfer's id and stores the action to resume after the end. A later
// cancel with no action returns the same id and leaves quit in place. Once the end is reported,
// running_transfer is empty and further cancels are refused.
TEST(DownloadCancel, ACancelledTransferIsDiscardedWhateverTheEngineSays) {
    Slotted bench;
    EXPECT_FALSE(cancel(bench.slot, Action::quit)) << "nothing runs";
    const Admission admission = bench.ask(4, from(app_url("/dashboard")));
    ASSERT_TRUE(admission.go);
    EXPECT_EQ(running_transfer(bench.slot), "report.csv");
    EXPECT_EQ(cancel(bench.slot, Action::quit), DownloadId{4});
    EXPECT_EQ(cancel(bench.slot, std::nullopt), DownloadId{4}) << "a second cancel keeps the action";
    // The whole file arrived before the cancel reached the engine: discarded all the same.
    write_file(admission.destination, "all of it");
    // Success is reported as true here, yet the earlier cancel turns the end into incomplete,
    // marks it cancelled and carries the stored quit.
    const Ended ended = finished(bench.slot, 4, true, &staged_file).value();
    EXPECT_EQ(ended.kind, Ended::Kind::incomplete);
    EXPECT_TRUE(ended.cancelled);
    EXPECT_EQ(ended.resume, Action::quit);
    EXPECT_FALSE(running_transfer(bench.slot)) << "the slot holds it until it is cleared, not as running";
    EXPECT_FALSE(cancel(bench.slot, Action::reload));
}

// ---- The flow on the fake desktop ------------------------------------------------------------

class RunningDownload : public guard_fixture::ShellTest {
protected:
    // On admission the app-level requested leaves the staged path in destination; start keeps it
    // in staged so tests can write the engine's file there.
    bool start(DownloadId id) {
        std::string destination = "/home/u/Downloads/report.csv";
        const bool go =
            requested(app, id, app_url("/export.csv"), from(app_url("/dashboard")), destination, scratch.path());
        if (go) staged = destination;
        return go;
    }
    bool slot_empty() { return !app.state<ShellState>().transfer.lock()->has_value(); }
    fake::FakeDownloadView& view() { return desktop.download_view_fake; }
    // Lists the staging folder under scratch; the non-error_code directory_iterator throws if that
    // folder does not exist, so call it only after a download was admitted.
    std::vector<fs::path> staging_files() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(scratch.path() / kStagingFolder)) files.push_back(entry.path());
        return files;
    }
    void cancel_for(Action action);
    TempDir scratch;
    fs::path staged;
};

// The window opens with a first row of "0 bytes" and gains a row per accepted progress report.
// Cancel asks the engine to stop, and the slot stays taken until the engine's end arrives. That
// end closes the window, empties the staging folder of both the staged and partial files, and
// shows no notice.
TEST_F(RunningDownload, ItsWindowShowsWhatArrivedAndItsCancelDiscardsItSilently) {
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(view().open);
    ASSERT_EQ(view().shown.size(), 1u);
    EXPECT_EQ(view().shown[0].name, "report.csv");
    EXPECT_EQ(view().shown[0].progress, "0 bytes");
    // Moves the clock past the quarter-second throttle so the next progress report is shown
    // instead of dropped.
    clock.advance(1s);
    progressed(app, 1, 3'000'000, 12'000'000);
    ASSERT_EQ(view().shown.size(), 2u);
    EXPECT_EQ(view().shown[1].progress, "3.0 MB of 12.0 MB");

    write_file(staged, "part");
    write_file(staged.string() + std::string(kPartialSuffix), "part");
    ASSERT_TRUE(view().press_cancel());
    EXPECT_EQ(view().cancelled, std::vector<DownloadId>{1});
    EXPECT_FALSE(slot_empty()) << "the slot waits for the engine's end";
    finished(app, 1, false);  // the engine's answer to the cancel
    EXPECT_FALSE(view().open);
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(staging_files().empty());
    EXPECT_TRUE(settle_notices().empty()) << "the user cancelled: nothing to tell";
    EXPECT_TRUE(start(2)) << "the next download is accepted";
}

// If the engine no longer knows the id, no end will come, so pressing Cancel frees the slot,
// closes the window and clears download_busy at once.
TEST_F(RunningDownload, ADownloadTheEngineNoLongerKnowsStillFreesTheSlot) {
    ASSERT_TRUE(start(1));
    view().engine_knows = false;
    ASSERT_TRUE(view().press_cancel());
    EXPECT_TRUE(slot_empty());
    EXPECT_FALSE(view().open);
    EXPECT_FALSE(lifecycle_lock().lock()->download_busy);
}

// The action the running download holds up: the user is offered to cancel it instead of the
// refusal; "Keep Downloading" changes nothing, "Cancel Download" cancels it and, once the engine
// reports its end, asks the page for the action like any other request.
void RunningDownload::cancel_for(Action action) {
    // The page must be connected and have sent a first report, so the action could normally be
    // sent to it as a challenge.
    connect();
    deliver(report(1));
    ASSERT_TRUE(start(1));
    guarded::request(app, action);
    desktop.run_pending();
    // While the download runs, the request becomes a box naming the action and the file instead of
    // a challenge to the page.
    EXPECT_TRUE(events(guarded::kChallengeEvent).empty()) << "nothing to ask the page while the download runs";
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, kDownloadRunningTitle);
    EXPECT_EQ(desktop.boxes[0].box.text, download_running_text(action, "report.csv"));

    // Keep Downloading leaves the transfer alone; the same action can be requested again and
    // brings a second box.
    desktop.answer_box_label(kKeepDownloading);
    desktop.run_pending();
    EXPECT_TRUE(view().cancelled.empty());
    EXPECT_FALSE(slot_empty());

    guarded::request(app, action);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 2u);
    desktop.answer_box_label(kCancelDownload);
    desktop.run_pending();
    EXPECT_EQ(view().cancelled, std::vector<DownloadId>{1});
    EXPECT_TRUE(events(guarded::kChallengeEvent).empty()) << "the page is asked once the download has ended";
    // Only the engine's end releases the held action, which is then sent to the page as one
    // challenge built from the current challenge and document ids.
    finished(app, 1, false);
    desktop.run_pending();
    const auto challenges = events(guarded::kChallengeEvent);
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(challenges[0], guarded::challenge_script(action, challenge_id(), document_id()));
    EXPECT_TRUE(slot_empty());
    EXPECT_EQ(desktop.boxes.size(), 2u) << "no notice about the cancelled download";
}

// The page's report answering the challenge id completes the released quit.
TEST_F(RunningDownload, AQuitItHoldsUpCancelsItThenAsksThePage) {
    cancel_for(Action::quit);
    deliver(report(2, {}, challenge_id()));
    desktop.run_pending();
    EXPECT_TRUE(exited());
}

// The released reload reaches the main view exactly once.
TEST_F(RunningDownload, AReloadItHoldsUpCancelsItThenAsksThePage) {
    cancel_for(Action::reload);
    deliver(report(2, {}, challenge_id()));
    desktop.run_pending();
    EXPECT_EQ(main->view.reloads, 1);
}

// A running call or print comes before the download: the user gets that refusal as a notice, no
// cancel offer appears, and the download is never cancelled.
TEST_F(RunningDownload, NoOfferWhileACallOrAPrintStandsFirst) {
    connect();
    auto call = report(1, {lifecycle::BusyReason::call});
    call.incoming_call_token = "0f8fad5b-d9cb-469f-a165-70867728950e";
    deliver(call);
    ASSERT_TRUE(start(1));
    guarded::request(app, Action::quit);
    EXPECT_EQ(settle_notices(), std::vector<std::string>{
                                    "Finish the current call before reloading or quitting. Your call remains open."});

    deliver(report(2));
    // A print marked busy while the download also runs gives the combined notice as the second
    // entry.
    lifecycle_lock().lock()->print_busy = true;
    guarded::request(app, Action::reload);
    const auto notices = settle_notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "A download, print or desktop update is still running. Let it finish before trying again.");
    EXPECT_TRUE(view().cancelled.empty());
}

}  // namespace
}  // namespace tarnwick::downloads
