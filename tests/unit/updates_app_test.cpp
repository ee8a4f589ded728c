// The update entry points on a real shell over the fake desktop: notices reach the dialog
// queue as "Tarnwick Updates" boxes, the download reserves and releases the lifecycle's
// update-transfer mark, and the install restarts through the desktop.
#include <gtest/gtest.h>

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/base64.hpp"
#include "fake/fake_http.hpp"
#include "unit/guard_fixture.hpp"
#include "updates/model/minisign.hpp"
#include "updates/updates.hpp"
#include "updates/updates_trust.hpp"

namespace tarnwick::updates {
namespace {

constexpr const char* kArchiveUrl = "https://updates.tarnwick.io/tarnwick-9.0.0.tar.gz";

// Records what it installs; held, it waits for release() first, as a long unpacking would.
class RecordingInstaller final : public platform::UpdateInstaller {
public:
    Result<void> ready() override { return {}; }
    Result<void> revert() override { return {}; }
    Result<void> install(std::span<const std::uint8_t> archive) override {
        std::unique_lock lock(mutex_);
        running_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        installed.emplace_back(archive.begin(), archive.end());
        if (fails) return fail("disk full");
        return {};
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    bool wait_running() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return running_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<std::vector<std::uint8_t>> installed;
    bool fails = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool running_ = false;
};

class UpdatesApp : public guard_fixture::ShellTest {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        http_ = std::make_shared<fake::FakeHttpClient>();
        installer_ = std::make_shared<RecordingInstaller>();
        // Start-up registered this platform's facility; the test swaps in fakes.
        Facility& facility = app.state<Facility>();
        facility.http = http_;
        facility.installer = installer_;
        facility.as_root = [] { return false; };
    }

    // An available candidate for 9.0.0 whose archive the fake host serves, signed as a release is.
    void offer_candidate() {
        minisign::PublicKey key;
        key.untrusted_comment = "test key";
        std::array<std::uint8_t, 64> secret{};
        crypto_sign_keypair(key.key.data(), secret.data());
        const std::string archive = "archive of 9.0.0";
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                                  archive.size());
        const auto signature =
            minisign::sign_for_testing(key.key_id, secret, minisign::Algorithm::Prehashed, bytes, "version:9.0.0");
        fake::FakeAnswer answer;
        answer.body = archive;
        http_->answer(kArchiveUrl, answer);
        Update update;
        update.version = "9.0.0";
        update.signature = base64::encode(minisign::write_signature(signature));
        update.download_url = kArchiveUrl;
        update.public_key = base64::encode(minisign::write_public_key(key));
        auto session = app.state<UpdateState>().session.lock();
        session->phase = Phase::Available;
        session->candidate = Candidate{update, "cand", std::nullopt, clock.now()};
    }

    Phase phase() { return app.state<UpdateState>().session.lock()->phase; }

    // Runs the main thread's queue until done() or 10 s have passed.
    template <class Done>
    bool run_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            desktop.run_pending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // A verified candidate, downloaded the way the user asks for it.
    void download_verified() {
        offer_candidate();
        download(app);
        desktop.run_pending();
        desktop.answer_box_ok();
        ASSERT_TRUE(run_until([this] { return phase() == Phase::Verified; }));
    }

    std::shared_ptr<fake::FakeHttpClient> http_;
    std::shared_ptr<RecordingInstaller> installer_;
};

TEST_F(UpdatesApp, ManualCheckShowsTheTrustErrorOfThisBuild) {
    // A build with a key (the dev build makes one) is refused for want of a transport instead.
    std::string error = kKeyInvalid;
    if (configured()) {
        app.state<Facility>().http = nullptr;
        error = kTrustNotConfigured;
    }
    check(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, "Tarnwick Updates");
    EXPECT_EQ(desktop.boxes[0].box.text, error + ". Your installed app remains available.");
    EXPECT_TRUE(http_->requests().empty());
}

TEST_F(UpdatesApp, ConfirmedDownloadHoldsTheTransferMarkUntilItEnds) {
    offer_candidate();
    download(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, kDownloadTitle);
    EXPECT_FALSE(lifecycle_lock().lock()->update_busy);
    desktop.answer_box_ok();
    // The transfer runs on its own thread; its notice is the last thing it does.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (desktop.boxes.size() < 2 && std::chrono::steady_clock::now() < give_up) {
        desktop.run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(phase(), Phase::Verified);
    EXPECT_FALSE(lifecycle_lock().lock()->update_busy);
    ASSERT_EQ(desktop.boxes.size(), 2u);
    EXPECT_EQ(desktop.boxes[1].box.text, kTransferDoneNotice);
}

// The new program could not be started, the installer put the old tree back and the old
// program started again with the variable set: it says so once.
TEST_F(UpdatesApp, AStartAfterAFailedRestartSaysTheOldVersionWasKept) {
    ASSERT_EQ(::setenv(kRestartFailedVariable, "1", 1), 0);
    start_automatic(app);
    stop_automatic(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, kMessageTitle);
    EXPECT_EQ(desktop.boxes[0].box.text, kRestartFailedNotice);
    EXPECT_EQ(std::getenv(kRestartFailedVariable), nullptr) << "a later restart must not say it again";
}

// The archive is unpacked on a thread of its own: the main thread goes on while it runs, and
// restarts once it is done.
TEST_F(UpdatesApp, TheInstallRunsOffTheMainThreadAndThenRestarts) {
    download_verified();
    installer_->hold();
    std::vector<std::string> failures;
    auto started = begin_install(app, [&](App&, std::string error) { failures.push_back(std::move(error)); });
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(installer_->wait_running());
    desktop.run_pending();
    EXPECT_EQ(desktop.restarts, 0) << "the main thread is free while the install runs";
    EXPECT_EQ(begin_install(app, {}).error(), kNoVerifiedUpdate) << "the candidate was taken once";
    installer_->release();
    EXPECT_TRUE(run_until([this] { return desktop.restarts == 1; }));
    EXPECT_EQ(installer_->installed.size(), 1u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(UpdatesApp, AFailedInstallIsToldOnTheMainThreadAndBacksOff) {
    download_verified();
    installer_->fails = true;
    std::vector<std::string> failures;
    ASSERT_TRUE(begin_install(app, [&](App& a, std::string error) {
        EXPECT_TRUE(a.on_main_thread());
        failures.push_back(std::move(error));
    }));
    EXPECT_TRUE(run_until([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{kInstallFailed});
    EXPECT_EQ(phase(), Phase::Backoff);
    EXPECT_EQ(desktop.restarts, 0);
}

}  // namespace
}  // namespace tarnwick::updates
