// The update flow end to end on a scripted transport: checks, downloads, the chunk guard, the
// transfer mark and the install, with signatures made by the real verifier's key format.
#include <gtest/gtest.h>

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "fake/fake_http.hpp"
#include "updates/model/minisign.hpp"
#include "updates/updates_flow.hpp"

namespace tarnwick::updates {
namespace {

using std::chrono::seconds;

constexpr const char* kFeed = "https://u.example.com/linux/pilot/latest.json";
constexpr const char* kArchiveUrl = "https://u.example.com/tarnwick-1.4.0.tar.gz";

class ManualClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override { return now_; }
    void advance(Nanos by) { now_ += by; }

private:
    Instant now_{seconds(5000)};
};

// The span only views the string's bytes, so the string must outlive every use of it.
std::span<const std::uint8_t> span_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Builds a scripted answer. declared is the length the fake reports up front (none by default),
// and chunk is how many bytes each delivered chunk carries. For example, the 17-byte archive at
// the default of 4 arrives as chunks of 4, 4, 4, 4 and 1.
fake::FakeAnswer reply(long status, std::string body, std::optional<std::uint64_t> declared = std::nullopt,
                       std::size_t chunk = 4) {
    fake::FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.declared_length = declared;
    answer.chunk_bytes = chunk;
    return answer;
}

// Every port is a lambda over the fields below, so a test scripts the page, trust, transport and
// installer, and then reads back what the flow did.
class UpdatesFlow : public ::testing::Test {
public:
    // Also called again in the middle of some tests to get a new key, fresh answers and new ports.
    // Fields that SetUp does not assign, such as session_, notices_ and the counters, keep their
    // values, so those tests reset them by hand.
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        minisign::PublicKey key;
        key.untrusted_comment = "minisign public key";
        key.key_id = {9, 8, 7, 6, 5, 4, 3, 2};
        // Writes the public key into key.key and the 64-byte secret into secret_, which
        // signature_for later signs with.
        crypto_sign_keypair(key.key.data(), secret_.data());
        key_id_ = key.key_id;
        key_text_ = base64::encode(minisign::write_public_key(key));
        archive_ = "the 1.4.0 archive";
        // The trusted comment names version 1.4.0. The failure cases show that a signature without
        // the version, or naming another one, is refused.
        serve_release("1.4.0", signature_for(archive_, "timestamp:1\tversion:1.4.0"));
        // The declared length is exactly the archive's size, so the size ceiling lets it through.
        http_.answer(kArchiveUrl, reply(200, archive_, archive_.size()));

        auto ports = std::make_shared<Ports>();
        ports->clock = &clock_;
        ports->session = &session_;
        ports->http = &http_;
        // The feed document lists only "linux-x86_64", the second of these keys.
        ports->platform_keys = {"linux-x86_64-app", "linux-x86_64"};
        // The running version is below the served 1.4.0, so a check finds a candidate.
        ports->running_version = "1.3.0";
        // Fails with trust_error_ when it is set. Otherwise it returns the feed URL, the key text
        // and a list holding the server's origin.
        ports->trust = [this]() -> Result<ValidatedTrust> {
            ++trust_calls_;
            if (trust_error_) return fail(*trust_error_);
            return ValidatedTrust{*url::parse(kFeed), key_text_, {"https://u.example.com"}};
        };
        // Tasks are queued, not run. A test can count what a call started, then run it in order
        // with run_tasks.
        ports->run_task = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
        ports->notice = [this](const std::string& text) { notices_.push_back(text); };
        // Records "title: text" and keeps only the latest answer callback, which tests call
        // themselves to confirm or decline.
        ports->ask = [this](const std::string& title, const std::string& text, std::function<void(bool)> answer) {
            asked_.push_back(title + ": " + text);
            answer_ = std::move(answer);
        };
        ports->download_allowed = [this] { return page_allows_; };
        // This is the transfer mark. Reserving fails while the mark is held or while the page
        // forbids downloads. Releasing always succeeds and is counted, so after each transfer
        // reserved_ must equal released_.
        ports->set_download_busy = [this](bool busy) {
            if (busy) {
                if (busy_ || !page_allows_) return false;
                busy_ = true;
                ++reserved_;
                return true;
            }
            busy_ = false;
            ++released_;
            return true;
        };
        // Asked once per chunk, with a post-decrement. With 2, the checks see 2 and 1 and allow
        // the chunk, then see 0 and refuse the third chunk.
        ports->transfer_allowed = [this] { return chunks_allowed_-- > 0; };
        ports->challenge_pending = [this] { return challenge_pending_; };
        ports->confirm_install = [this] { ++install_offers_; };
        // The bytes are recorded before the scripted failure, so an install that fails still adds
        // to installed_.
        ports->install = [this](std::span<const std::uint8_t> bytes) -> Result<void> {
            installed_.emplace_back(bytes.begin(), bytes.end());
            if (install_fails_) return fail("disk full");
            return {};
        };
        ports->install_ready = [this]() -> Result<void> {
            // Judging walks the install directory: whatever it holds must never keep the
            // transfer mark (and so Quit and Reload) held.
            EXPECT_FALSE(busy_) << "the installation was judged while the transfer mark was held";
            if (refusal_) return fail(*refusal_);
            return {};
        };
        // Records every call, so tests count how often the flow asks. De-duplication is left to
        // the real port.
        ports->notice_once = [this](const std::string& text) { once_notices_.push_back(text); };
        ports->restart = [this] { ++restarts_; };
        // Each candidate gets a new id: "cand-1", "cand-2" and so on.
        ports->new_id = [this] { return "cand-" + std::to_string(++ids_); };
        ports_ = ports;
    }

    // Signs bytes with the fixture's key as a prehashed signature carrying trusted as its trusted
    // comment. It returns the result base64-encoded, as the feed carries it.
    std::string signature_for(const std::string& bytes, const std::string& trusted) {
        const auto signature =
            minisign::sign_for_testing(key_id_, secret_, minisign::Algorithm::Prehashed, span_of(bytes), trusted);
        return base64::encode(minisign::write_signature(signature));
    }
    void serve_release(const std::string& version, const std::string& signature) {
        const json::Value document = {
            {"version", version}, {"platforms", {{"linux-x86_64", {{"url", kArchiveUrl}, {"signature", signature}}}}}};
        // 65536-byte chunks deliver the whole feed as one chunk. The chunk counts in
        // FailedTransfersDropTheCandidateAndBackOff rely on this.
        http_.answer(kFeed, reply(200, json::compact(document), std::nullopt, 65536));
    }
    // Each task is popped before it runs, so a task that queues another is run by the same call.
    // The loop ends only when the queue is empty.
    void run_tasks() {
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
        }
    }
    // A manual check that finds 1.4.0, then a confirmed manual download.
    void download_manually() {
        // The check queues its task, and running it leaves 1.4.0 Available. The download then
        // asks, a yes queues the transfer, and the second run_tasks completes it.
        run_check(ports_, true);
        run_tasks();
        download(ports_);
        // A fatal assertion here leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(answer_);
        answer_(true);
        run_tasks();
    }
    Phase phase() { return session_.lock()->phase; }

    ManualClock clock_;
    // Shared with the flow through ports->session. Tests reset it by assigning Session{} under the
    // lock.
    GuardedMutex<Session> session_;
    fake::FakeHttpClient http_;
    std::array<std::uint8_t, 64> secret_{};
    minisign::KeyId key_id_{};
    std::string key_text_;
    std::string archive_;
    PortsPtr ports_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::string> notices_;
    std::vector<std::string> asked_;
    std::function<void(bool)> answer_;
    std::vector<std::vector<std::uint8_t>> installed_;
    std::optional<std::string> trust_error_;
    std::optional<std::string> refusal_;
    std::vector<std::string> once_notices_;
    std::atomic<int> trust_calls_{0};
    // Drives both download_allowed and whether the transfer mark can be reserved.
    bool page_allows_ = true;
    // The mark itself. install_ready checks that it is clear.
    bool busy_ = false;
    bool challenge_pending_ = false;
    bool install_fails_ = false;
    // Far more chunks than any archive here needs, so transfers are not cut short unless a test
    // lowers it.
    int chunks_allowed_ = 1000;
    int reserved_ = 0;
    int released_ = 0;
    int install_offers_ = 0;
    int restarts_ = 0;
    int ids_ = 0;
};

TEST_F(UpdatesFlow, ManualCheckOffersTheCandidateAndNeverDownloads) {
    run_check(ports_, true);
    // The first check's task has not run yet, so this one answers kBusyNotice at once and queues
    // nothing.
    run_check(ports_, true);  // the first is still checking
    ASSERT_EQ(tasks_.size(), 1u);
    run_tasks();
    // The busy notice comes first because it was given synchronously, before the queued check ran.
    EXPECT_EQ(notices_, (std::vector<std::string>{kBusyNotice, available_notice("1.4.0")}));
    EXPECT_EQ(phase(), Phase::Available);
    EXPECT_EQ(reserved_, 0);
    const auto requests = http_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kFeed);
    EXPECT_EQ(requests[0].total_timeout, seconds(30));
}

TEST_F(UpdatesFlow, TrustErrorsAreShownOnlyForManualChecks) {
    trust_error_ = kKeyInvalid;
    // An automatic check with a trust error makes no notice and no request.
    run_check(ports_, false);
    EXPECT_TRUE(notices_.empty());
    run_check(ports_, true);
    EXPECT_EQ(notices_, std::vector<std::string>{std::string(kKeyInvalid) + ". Your installed app remains available."});
    EXPECT_TRUE(http_.requests().empty());
    // With trust failing, no automatic checker is started.
    EXPECT_EQ(start_automatic(ports_), nullptr);
}

TEST_F(UpdatesFlow, PoisonedSessionMakesChecksBusy) {
    // A poisoned session lock is answered as busy, and the install reports kStateUnavailable.
    session_.poison_for_testing();
    run_check(ports_, true);
    EXPECT_EQ(notices_, std::vector<std::string>{kBusyNotice});
    EXPECT_TRUE(tasks_.empty());
    EXPECT_EQ(install_verified(*ports_).error(), kStateUnavailable);
}

TEST_F(UpdatesFlow, AutomaticCheckDownloadsAndOffersTheInstallSilently) {
    // The automatic path downloads right after finding the candidate, reserving and releasing the
    // mark once. It offers the install without a notice.
    run_check(ports_, false);
    run_tasks();
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(phase(), Phase::Verified);
    EXPECT_EQ(install_offers_, 1);
    EXPECT_EQ(reserved_, 1);
    EXPECT_EQ(released_, 1);
    const auto requests = http_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The archive request sets the total, stall and connect timeouts to 30 seconds each.
    EXPECT_EQ(requests[1].total_timeout, seconds(30));
    EXPECT_EQ(requests[1].stall_timeout, seconds(30));
    EXPECT_EQ(requests[1].connect_timeout, seconds(30));
    // With a verified update waiting, the user's check offers the install instead.
    check(ports_);
    EXPECT_EQ(install_offers_, 2);
    EXPECT_EQ(http_.requests().size(), 2u);
}

TEST_F(UpdatesFlow, AutomaticCheckLeavesAPendingChallengeAlone) {
    // In the first round a challenge is pending while the page allows downloads. In the second no
    // challenge is pending but the page forbids. Either way the automatic check stops at Available
    // with nothing reserved. notices_ is never cleared, so it stays empty across both rounds.
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        challenge_pending_ = pending;
        page_allows_ = pending;  // the second round: the page reports an upload
        {
            auto session = session_.lock();
            *session = Session{};
        }
        run_check(ports_, false);
        run_tasks();
        EXPECT_EQ(phase(), Phase::Available);
        EXPECT_EQ(reserved_, 0);
        EXPECT_TRUE(notices_.empty());
    }
    // With the candidate still Available, a manual check gives only kBusyNotice.
    run_check(ports_, true);
    EXPECT_EQ(notices_, std::vector<std::string>{kBusyNotice});
}

TEST_F(UpdatesFlow, ManualDownloadThenInstallOnce) {
    download_manually();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], std::string(kDownloadTitle) + ": " + download_question("1.4.0"));
    EXPECT_EQ(notices_.back(), kTransferDoneNotice);
    EXPECT_EQ(phase(), Phase::Verified);
    EXPECT_EQ(released_, 1);
    // A user's download ends with kTransferDoneNotice and does not offer the install.
    EXPECT_EQ(install_offers_, 0);
    // A verified candidate is not downloaded again.
    download(ports_);
    EXPECT_EQ(notices_.back(), kNothingToDownloadNotice);

    EXPECT_TRUE(install_verified(*ports_));
    ASSERT_EQ(installed_.size(), 1u);
    EXPECT_EQ(std::string(installed_[0].begin(), installed_[0].end()), archive_);
    EXPECT_EQ(restarts_, 1);
    // The first install took the candidate, so a second one installs nothing.
    EXPECT_EQ(install_verified(*ports_).error(), kNoVerifiedUpdate);
    EXPECT_EQ(installed_.size(), 1u);
}

// An installation that cannot be replaced (shared, read-only, run as root) downloads nothing:
// the automatic path says so once through notice_once, a user's download every time.
TEST_F(UpdatesFlow, AnInstallThatCannotHappenDownloadsNothingAndSaysWhy) {
    refusal_ = "cannot install here";
    // install_ready refuses before any download: only the feed is requested, and the reason goes
    // to notice_once.
    run_check(ports_, false);
    run_tasks();
    EXPECT_EQ(once_notices_, std::vector<std::string>{"cannot install here"});
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(phase(), Phase::Available) << "the candidate waits for a download the user may ask for";
    EXPECT_EQ(reserved_, released_) << "the transfer mark was given back";
    EXPECT_EQ(http_.requests().size(), 1u) << "only the feed was asked";

    // A user's download is judged the same way. The reason goes to notice, no request is made and
    // the mark is left clear.
    download(ports_);
    ASSERT_TRUE(answer_);
    answer_(true);
    run_tasks();
    EXPECT_EQ(notices_.back(), "cannot install here");
    EXPECT_EQ(http_.requests().size(), 1u);
    EXPECT_FALSE(busy_);

    // Refused only at the install (the directory changed after the download): the refusal is
    // the answer, nothing is installed, and the shell backs off as after any failed install.
    refusal_.reset();
    // The download now succeeds. The refusal set afterwards is met only at install_verified, which
    // returns it and moves the phase to Backoff.
    download(ports_);
    answer_(true);
    run_tasks();
    ASSERT_EQ(phase(), Phase::Verified);
    refusal_ = "cannot install here";
    EXPECT_EQ(install_verified(*ports_).error(), "cannot install here");
    EXPECT_TRUE(installed_.empty());
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(phase(), Phase::Backoff);
}

// A refusal the user fixes: after the automatic download was refused, a check judges the
// installation again instead of answering busy for the candidate's day, and says the reason as
// it stands, or goes on with the download and offers the install.
TEST_F(UpdatesFlow, ACheckAfterARefusedDownloadJudgesTheInstallationAgain) {
    refusal_ = "a foreign file";
    run_check(ports_, false);
    run_tasks();
    ASSERT_EQ(once_notices_, std::vector<std::string>{"a foreign file"});
    ASSERT_EQ(phase(), Phase::Available);

    refusal_ = "another reason now";
    // The user's check judges again and shows the current reason instead of a busy answer.
    check(ports_);
    // The automatic check asks notice_once again, so the fake's count reaches 2 while no request
    // is made.
    run_check(ports_, false);  // the automatic check has said it once already
    run_tasks();
    EXPECT_EQ(notices_, std::vector<std::string>{"another reason now"});
    EXPECT_EQ(once_notices_.size(), 2u);  // asked again; the port says it at most once
    EXPECT_EQ(http_.requests().size(), 1u);

    // Fixed, but the page reports a call: the download waits for the user's, as it would have.
    refusal_.reset();
    // With the refusal gone but the page forbidding, the check only announces the candidate and
    // reserves nothing.
    page_allows_ = false;
    check(ports_);
    run_tasks();
    EXPECT_EQ(notices_.back(), available_notice("1.4.0"));
    EXPECT_EQ(reserved_, 0);

    page_allows_ = true;
    check(ports_);
    run_tasks();
    EXPECT_EQ(phase(), Phase::Verified);
    EXPECT_EQ(install_offers_, 1);
    EXPECT_EQ(reserved_, 1);
    EXPECT_EQ(released_, 1);
    // The two notices are the refusal and the availability. Downloading through check adds no
    // notice.
    EXPECT_EQ(notices_.size(), 2u) << notices_.back();
    EXPECT_EQ(http_.requests().size(), 2u) << "the candidate found before was downloaded, not checked for again";

    // The download that then fails says so, as the user asked for it.
    {
        auto session = session_.lock();
        *session = Session{};
    }
    refusal_ = "a foreign file";
    run_check(ports_, false);
    run_tasks();
    refusal_.reset();
    // The archive now fails with 500, so the user's check reports kTransferFailedNotice and backs
    // off.
    http_.answer(kArchiveUrl, reply(500, ""));
    check(ports_);
    run_tasks();
    EXPECT_EQ(notices_.back(), kTransferFailedNotice);
    EXPECT_EQ(phase(), Phase::Backoff);

    // An automatic check after the fix goes on silently.
    {
        auto session = session_.lock();
        *session = Session{};
    }
    // The good archive is served again for the silent automatic path that follows.
    http_.answer(kArchiveUrl, reply(200, archive_, archive_.size()));
    refusal_ = "a foreign file";
    run_check(ports_, false);
    run_tasks();
    refusal_.reset();
    const auto said = notices_.size();
    // With the refusal lifted, the automatic check downloads and offers the install without adding
    // a notice.
    run_check(ports_, false);
    run_tasks();
    EXPECT_EQ(phase(), Phase::Verified);
    EXPECT_EQ(install_offers_, 2);
    EXPECT_EQ(notices_.size(), said);
}

// Refused only at the install: the minute's back-off does not hide the reason, and once the
// installation can take an update the check runs at once.
TEST_F(UpdatesFlow, ACheckAfterARefusedInstallJudgesTheInstallationAgain) {
    download_manually();
    ASSERT_EQ(phase(), Phase::Verified);
    refusal_ = "a foreign file";
    EXPECT_EQ(install_verified(*ports_).error(), "a foreign file");
    ASSERT_EQ(phase(), Phase::Backoff);
    notices_.clear();

    // In Backoff, a manual check still judges the installation and shows the reason. The request
    // count stays at the feed and archive of download_manually.
    run_check(ports_, true);
    run_tasks();
    EXPECT_EQ(notices_, std::vector<std::string>{"a foreign file"});
    EXPECT_EQ(http_.requests().size(), 2u);

    refusal_.reset();
    // Once the installation is fixed, the check runs at once: the third request is a new feed
    // fetch.
    run_check(ports_, true);
    run_tasks();
    EXPECT_EQ(http_.requests().size(), 3u) << "checked at once, not after the minute";
    EXPECT_EQ(notices_.back(), available_notice("1.4.0"));
    EXPECT_EQ(phase(), Phase::Available);

    // An install that failed for any other reason keeps its minute.
    download(ports_);
    answer_(true);
    run_tasks();
    install_fails_ = true;
    // A failure of the installer itself keeps its 60 seconds. The next manual check answers
    // kBusyNotice synchronously, without any task being run.
    EXPECT_EQ(install_verified(*ports_).error(), kInstallFailed);
    run_check(ports_, true);
    EXPECT_EQ(notices_.back(), kBusyNotice);
}

TEST_F(UpdatesFlow, FailedTransfersDropTheCandidateAndBackOff) {
    // The same length as archive_, with only the last byte changed.
    const std::string tampered = "the 1.4.0 archivX";
    const struct {
        std::string name;
        std::function<void(UpdatesFlow&)> arrange;
    } cases[] = {
        {"tampered byte", [&](UpdatesFlow& t) { t.http_.answer(kArchiveUrl, reply(200, tampered)); }},
        {"signature without version",
         [](UpdatesFlow& t) { t.serve_release("1.4.0", t.signature_for(t.archive_, "timestamp:1")); }},
        {"signature of another release",
         [](UpdatesFlow& t) { t.serve_release("1.4.0", t.signature_for(t.archive_, "version:1.3.5")); }},
        {"declared length over the ceiling",
         [](UpdatesFlow& t) { t.http_.answer(kArchiveUrl, reply(200, t.archive_, kMaxArchiveBytes + 1)); }},
        {"page turns busy", [](UpdatesFlow& t) { t.chunks_allowed_ = 2; }},
        {"redirect", [](UpdatesFlow& t) { t.http_.answer(kArchiveUrl, reply(302, "")); }},
        {"network failure",
         [](UpdatesFlow& t) {
             auto answer = reply(200, "");
             answer.error = "timed out";
             t.http_.answer(kArchiveUrl, answer);
         }},
    };
    // Each case leaves a candidate in Backoff and overwrites an answer. SetUp restores the
    // answers, and the session, notices and mark counters are reset by hand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            auto session = session_.lock();
            *session = Session{};
        }
        notices_.clear();
        reserved_ = released_ = 0;
        // The fake's delivered-chunk count runs on across cases, so each case measures a
        // difference.
        const std::size_t chunks_before = http_.chunks_delivered();
        c.arrange(*this);
        download_manually();
        EXPECT_EQ(notices_.back(), kTransferFailedNotice);
        EXPECT_EQ(phase(), Phase::Backoff);
        EXPECT_FALSE(session_.lock()->candidate);
        EXPECT_EQ(reserved_, 1);
        EXPECT_EQ(released_, 1);
        // Counted with the feed's one chunk: the archive stops at its first chunk, or at the
        // first chunk after the page turned busy.
        if (c.name == "declared length over the ceiling") {
            // One feed chunk plus one archive chunk. The declared length over kMaxArchiveBytes is
            // refused on the archive's first chunk.
            EXPECT_EQ(http_.chunks_delivered() - chunks_before, 1u + 1u);
        }
        if (c.name == "page turns busy") {
            // With chunks_allowed_ at 2, the guard allows two archive chunks and refuses the
            // third, so 3 archive chunks are delivered.
            EXPECT_EQ(http_.chunks_delivered() - chunks_before, 1u + 3u);
        }
        // The first failure holds checks off for 60 seconds.
        notices_.clear();
        // Backoff lasts 60 seconds. At 59 seconds a check is still busy, and at 60 it queues a
        // task, which is then discarded.
        clock_.advance(seconds(59));
        run_check(ports_, true);
        EXPECT_EQ(notices_, std::vector<std::string>{kBusyNotice});
        clock_.advance(seconds(1));
        run_check(ports_, true);
        EXPECT_EQ(tasks_.size(), 1u);
        tasks_.clear();
    }
}

TEST_F(UpdatesFlow, CandidateThatExpiresWhileTheBoxIsOpenReleasesTheMark) {
    run_check(ports_, true);
    run_tasks();
    download(ports_);
    // 86400 seconds pass between the question and the answer, so the candidate is stale at
    // confirmation. The mark is given back and no transfer is queued.
    clock_.advance(seconds(86400));
    answer_(true);
    EXPECT_EQ(notices_.back(), kNoLongerReadyNotice);
    EXPECT_EQ(reserved_, 1);
    EXPECT_EQ(released_, 1);
    EXPECT_TRUE(tasks_.empty());

    // The page no longer allowing it when the user confirms keeps the download paused.
    SetUp();
    run_check(ports_, true);
    run_tasks();
    download(ports_);
    page_allows_ = false;
    answer_(true);
    EXPECT_EQ(notices_.back(), kActivityChangedNotice);
    answer_(false);
    EXPECT_EQ(reserved_, 1);
    page_allows_ = false;
    // While the page forbids, asking for a download is blocked before any question.
    download(ports_);
    EXPECT_EQ(notices_.back(), kDownloadBlockedNotice);
}

TEST_F(UpdatesFlow, SecondVerificationFailureInstallsNothing) {
    download_manually();
    {
        auto session = session_.lock();
        // Flipping a bit of the stored archive makes the check at install fail. Nothing reaches
        // the installer, and retry_after is set 60 seconds ahead.
        session->candidate->bytes->back() ^= 1;
    }
    EXPECT_EQ(install_verified(*ports_).error(), kInstallFailed);
    EXPECT_TRUE(installed_.empty());
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(phase(), Phase::Backoff);
    EXPECT_EQ(*session_.lock()->retry_after, clock_.now() + seconds(60));

    // Moves past the back-off so the next manual check runs.
    clock_.advance(seconds(60));
    download_manually();
    install_fails_ = true;
    EXPECT_EQ(install_verified(*ports_).error(), kInstallFailed);
    // The installer port recorded the bytes before failing.
    EXPECT_EQ(installed_.size(), 1u);
    EXPECT_EQ(restarts_, 0);

    clock_.advance(seconds(60));
    download_manually();
    // A candidate a day old expires at install and returns to Idle, not Backoff.
    clock_.advance(seconds(86400));
    EXPECT_EQ(install_verified(*ports_).error(), kUpdateExpired);
    EXPECT_EQ(phase(), Phase::Idle);
}

TEST(UpdatesTransferGuard, CeilingIsInclusive) {
    int asked = 0;
    TransferGuard exact([&] { return ++asked > 0; });
    // Chunks of kMaxArchiveBytes - 1 and 1 total exactly the ceiling and pass. One more byte goes
    // over and aborts. The page callback was consulted for all three chunks.
    EXPECT_TRUE(exact.on_chunk(kMaxArchiveBytes - 1, kMaxArchiveBytes));
    EXPECT_TRUE(exact.on_chunk(1, kMaxArchiveBytes));
    EXPECT_FALSE(exact.aborted());
    EXPECT_FALSE(exact.on_chunk(1, kMaxArchiveBytes));
    EXPECT_TRUE(exact.aborted());
    EXPECT_EQ(asked, 3);

    TransferGuard declared([] { return true; });
    // A declared length one over the ceiling is refused on the first chunk, whatever its size.
    EXPECT_FALSE(declared.on_chunk(10, kMaxArchiveBytes + 1));

    // Once aborted it stays aborted, whatever the page says later.
    bool allow = false;
    TransferGuard page([&] { return allow; });
    EXPECT_FALSE(page.on_chunk(1, std::nullopt));
    allow = true;
    EXPECT_FALSE(page.on_chunk(1, std::nullopt));
}

TEST(UpdatesDownloadBusy, ReleasedExactlyOnce) {
    int released = 0;
    {
        // The callback returns true only for a release (value false). Two explicit releases count
        // once, and destroying an unreleased DownloadBusy releases it, for a total of 2.
        DownloadBusy busy([&](bool value) { return !value && ++released > 0; });
        busy.release();
        busy.release();
    }
    {
        DownloadBusy dropped([&](bool value) { return !value && ++released > 0; });
    }
    EXPECT_EQ(released, 2);
}

TEST_F(UpdatesFlow, CheckerRunsAfterItsDelayAndStopsForGood) {
    int runs = 0;
    // A copy, so the trust, task and timer ports changed below do not touch the fixture's ports.
    auto ports = std::make_shared<Ports>(*ports_);
    ports->trust = [&]() -> Result<ValidatedTrust> {
        ++runs;
        return fail(kKeyInvalid);  // keeps the automatic check silent and off the network
    };
    ports->run_task = [](std::function<void()>) {};
    // The main loop's timers, run by hand in the order they were set.
    std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> timers;
    ports->schedule = [&timers](std::chrono::nanoseconds delay, std::function<void()> task) {
        timers.emplace_back(delay, std::move(task));
        return true;
    };
    // The task is moved out before erase, so a task that sets the next timer appends to a vector
    // that no longer holds it.
    const auto fire = [&timers] {
        auto task = std::move(timers.front().second);
        timers.erase(timers.begin());
        task();
    };
    // The first check comes after 1 ms, then one check every 5 ms.
    auto checker = Checker::start(ports, std::chrono::milliseconds(1), std::chrono::milliseconds(5));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 0) << "no check before the first delay";
    fire();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, std::chrono::milliseconds(5)) << "then one every period";
    fire();
    checker->stop();
    const int after_stop = runs;
    // Each of the two fired timers ran a check that reached the trust port.
    EXPECT_GE(after_stop, 2);
    ASSERT_EQ(timers.size(), 1u);
    // Firing the timer set before stop runs no check and sets no further timer.
    fire();  // the timer already set when the checker stopped
    EXPECT_EQ(runs, after_stop);
    EXPECT_TRUE(timers.empty());
    EXPECT_TRUE(notices_.empty());
}

}  // namespace
}  // namespace tarnwick::updates
