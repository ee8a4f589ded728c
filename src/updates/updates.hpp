// Desktop updates: the session of update progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded_mutex.hpp"
#include "core/result.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::updates {

enum class Phase : std::uint8_t { Idle = 0, Checking = 1, Available = 2, Downloading = 3, Verified = 4, Installing = 5, Backoff = 6 };

// The updater's record of one release.
struct Update {
    std::string version;
    std::string signature;
    std::optional<std::string> notes;
    std::string release_document;
    std::string download_url;
};

struct Candidate {
    Update update;
    std::string id;                                    // version-4 UUID naming the candidate
    std::optional<std::vector<std::uint8_t>> bytes;    // the verified archive, once downloaded
    Instant checked_at{};
};

struct Session {
    std::optional<Candidate> candidate;
    std::optional<Instant> retry_after;
    Phase phase = Phase::Idle;
    std::uint8_t failures = 0;  // 0 to 6
};

struct UpdateState {
    GuardedMutex<Session> session;
};

// Starts the automatic checker. Does nothing until updates are built.
void start_automatic(App& app);

inline constexpr const char* kNoVerifiedUpdate = "No signature-verified desktop update is ready to install";

// Installs the verified update the session holds and restarts the application at once
// (Desktop::restart), so nothing the caller does afterwards matters. Main thread. Fails with
// one sentence, kNoVerifiedUpdate while no verified candidate is waiting, which until the
// update transfer is built is always.
Result<void> install_verified(App& app);

}  // namespace tarnwick::updates
