// Incoming-call notifications.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::notifications {

struct Incoming {
    std::string document;
    std::string token;
    std::uint64_t sequence = 0;
};

struct Settled {
    std::string document;
    std::string token;
};

struct Notice {
    std::string identifier;
    std::string document;
    std::string token;
    bool submitted = false;
};

inline constexpr std::size_t kCounterCount = 11;

struct Lease {
    std::optional<Incoming> incoming;
    std::optional<Settled> settled;
    std::optional<Notice> notice;
    std::optional<std::string> lost_document;
    std::optional<std::string> current_document;
    std::string stage;                                  // the last pipeline step; empty at start
    std::array<std::uint64_t, kCounterCount> counters{};  // saturating, in diagnostics order
    std::uint64_t epoch = 0;
    bool opt_in = false;
    bool authorized = false;
    bool requesting = false;
    bool closing = false;
    bool delivery_failed = false;
};

struct NotificationState {
    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
};

// An accepted report of the document, by its id and sequence, was stored: posts the call
// notification for a new incoming call. Main thread, outside the lifecycle lock, after the
// attention step. Does nothing until call presence is built.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// The main document went away: withdraws its call notification. Does nothing until call
// presence is built.
void document_lost(App& app);

// Withdraws the call notification at exit. Does nothing until call presence is built.
void shutdown(App& app);

namespace platform {
// Connects to the notification server and reads the stored opt-in. Does nothing until call
// presence is built.
void setup(App& app);
}  // namespace platform

}  // namespace tarnwick::notifications
