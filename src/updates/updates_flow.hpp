// The desktop update flow: checks, the download of a candidate and its install, written
// against the ports below so that every path runs the same in the shell and in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "platform/http.hpp"
#include "updates/model/session.hpp"

namespace tarnwick::updates {

// What the flow needs from the rest of the shell.
struct Ports {
    const Clock* clock = nullptr;
    GuardedMutex<Session>* session = nullptr;
    platform::HttpClient* http = nullptr;
    std::vector<std::string> platform_keys;  // release-document platform entries, best first
    std::string running_version;
    std::function<Result<ValidatedTrust>()> trust;
    // Runs work on a task thread; the caller does not wait.
    std::function<void(std::function<void()>)> run_task;
    // Runs work on the main loop once the delay has passed; false when it cannot be scheduled.
    std::function<bool(std::chrono::nanoseconds, std::function<void()>)> schedule;
    // The update notice box ("Tarnwick Updates", OK).
    std::function<void(const std::string&)> notice;
    // The download confirmation box (OK/Cancel); the answer is true for OK.
    std::function<void(const std::string& title, const std::string& text, std::function<void(bool)>)> ask;
    // The lifecycle gates of the update download.
    std::function<bool()> download_allowed;
    std::function<bool(bool busy)> set_download_busy;
    std::function<bool()> transfer_allowed;
    // Whether a guarded action is waiting for the page's answer right now.
    std::function<bool()> challenge_pending;
    // Offers to install the verified candidate (guarded by the page).
    std::function<void()> confirm_install;
    // Whether the installation can be replaced at all (asked before a download, and again
    // before the install); the error says why not and what the user can do.
    std::function<Result<void>()> install_ready;
    // The update notice, shown at most once in this process: an automatic download refused for
    // a reason only the user can fix would otherwise say so every six hours.
    std::function<void(const std::string&)> notice_once;
    std::function<Result<void>(std::span<const std::uint8_t>)> install;
    std::function<void()> restart;
    std::function<std::string()> new_id;
};

using PortsPtr = std::shared_ptr<const Ports>;

inline constexpr std::chrono::seconds kRequestTimeout{30};
// The release document is small; a feed answering more than this is not one.
inline constexpr std::size_t kMaxReleaseDocumentTransfer = 1024 * 1024;

// The user's request to check: offers the install when a verified update waits, else checks.
void check(const PortsPtr& ports);

// The gate in front of every check; manual for a user's request.
void run_check(const PortsPtr& ports, bool manual);

// The user's request to download the available candidate.
void download(const PortsPtr& ports);

// Starts the transfer of candidate id. The caller has asked install_ready first (judging the
// install directory never runs under the mark) and holds the update-transfer mark, which is
// handed to the transfer or released here.
void begin_transfer(const PortsPtr& ports, const std::string& id, bool manual);

// Installs the verified candidate and restarts; the error is one of four sentences, or the
// installer's refusal that says what the user can do.
Result<void> install_verified(const Ports& ports);

// install_verified in its two halves: taking the candidate out of the session (quick, under the
// state lock), and verifying and installing it, which may take seconds and so runs off the
// main thread.
Result<Candidate> take_verified(const Ports& ports);
Result<void> install_taken(const Ports& ports, Candidate taken);

// The per-chunk guard of one archive transfer. The counter and the flag are atomics so the
// guard takes no lock per chunk, and an abort sticks once set.
class TransferGuard {
public:
    explicit TransferGuard(std::function<bool()> transfer_allowed) : transfer_allowed_(std::move(transfer_allowed)) {}

    // False aborts the transfer: the page no longer allows it, the running total passed the
    // ceiling, or the declared length is over it.
    bool on_chunk(std::size_t length, std::optional<std::uint64_t> declared_length);
    [[nodiscard]] bool aborted() const noexcept { return aborted_.load(); }

private:
    std::function<bool()> transfer_allowed_;
    std::atomic<bool> aborted_{false};
    std::atomic<std::uint64_t> received_{0};
};

// The update-transfer mark reserved for one transfer; released exactly once, when the transfer
// ends or its task is dropped.
class DownloadBusy {
public:
    explicit DownloadBusy(std::function<bool(bool)> set_download_busy) : set_(std::move(set_download_busy)) {}
    DownloadBusy(const DownloadBusy&) = delete;
    DownloadBusy& operator=(const DownloadBusy&) = delete;
    ~DownloadBusy() { release(); }
    void release();

private:
    std::function<bool(bool)> set_;
    bool released_ = false;
};

// The automatic checker: one thread that waits first_delay, then checks every period until
// stop() is called. It sleeps on a condition variable, so stop() ends the wait at once and the
// thread touches nothing of the shell after it.
class Checker {
public:
    // The first check runs on the main loop's timer after first_delay, each next one a period
    // after the last; the checks themselves go to a task thread (run_check). A timer, not a
    // sleeping thread: between checks there is nothing to do.
    static std::shared_ptr<Checker> start(PortsPtr ports,
                                          std::chrono::nanoseconds first_delay = std::chrono::seconds(60),
                                          std::chrono::nanoseconds period = std::chrono::hours(6));
    // No check starts once this has returned; a timer still pending does nothing.
    void stop();

private:
    static void after(const std::shared_ptr<Checker>& self, const PortsPtr& ports, std::chrono::nanoseconds delay,
                      std::chrono::nanoseconds period);

    std::mutex mutex_;
    bool stopped_ = false;
};

// Starts the checker when the compiled trust validates; nothing otherwise.
std::shared_ptr<Checker> start_automatic(PortsPtr ports,
                                         std::chrono::nanoseconds first_delay = std::chrono::seconds(60));

}  // namespace tarnwick::updates
