/*
 * Keeps the one print session and ties it to the lifecycle record. begin() stores a session only
 * after the lifecycle admits it, finish() clears it and releases print busy, and the queries and
 * request_close() touch only the session under its own lock.
 */
#include "windows/model/print_state.hpp"

#include <utility>

#include "core/uuid.hpp"

namespace tarnwick::printing {

namespace {

// A body passes only when it is an empty object whose compact JSON text is at most this many
// bytes.
constexpr std::size_t kMaxEmptyBytes = 16;

Unexpected refuse(std::string_view text) { return fail(std::string(text)); }

}  // namespace

Result<void> empty(const json::Value& body) {
    if (!body.is_object() || !body.empty() || json::compact(body).size() > kMaxEmptyBytes) return refuse(kNotEmpty);
    return {};
}

Result<std::string> begin(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string_view label,
                          IdGenerator new_id) {
    // The session lock stays held to the end, so a second begin cannot slip in between the running
    // check and the store below.
    auto session = prints.session.lock();
    if (session.poisoned()) return refuse(kStateUnavailable);
    if (session->has_value()) return refuse(kPrintRunning);
    auto activity = lifecycle.lock();
    if (activity.poisoned()) return refuse(kLifecycleUnavailable);
    // A refusal here leaves the session empty, because it is stored only below; the lifecycle's
    // own sentence is passed on.
    if (auto admitted = activity->begin_print(label); !admitted) return fail(admitted.error());

    std::string id = new_id();
    *session = Session{id, std::string(label), false};
    return id;
}

Result<std::string> begin(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle,
                          std::string_view label) {
    return begin(prints, lifecycle, label, &uuid::v4);
}

std::optional<std::string> finish(PrintState& prints, GuardedMutex<lifecycle::ActivityState>& lifecycle,
                                  std::string_view id) {
    std::optional<Session> ended;
    {
        auto session = prints.session.lock();
        // A wrong or stale id returns before anything is touched, so print busy is left as the
        // current session set it.
        if (session.poisoned() || !session->has_value() || (*session)->id != id) return std::nullopt;
        ended = std::exchange(*session, std::nullopt);
        auto activity = lifecycle.lock();
        // A poisoned record keeps print busy: better a blocked reload than one over a print.
        if (!activity.poisoned()) activity->end_print();
    }
    // Only a close asked for during the print yields the label; otherwise nothing is left for the
    // caller to do.
    if (ended->close_requested) return std::move(ended->label);
    return std::nullopt;
}

bool active(PrintState& prints) {
    auto session = prints.session.lock();
    return session.poisoned() || session->has_value();
}

bool active_for(PrintState& prints, std::string_view label) {
    auto session = prints.session.lock();
    return !session.poisoned() && session->has_value() && (*session)->label == label;
}

bool request_close(PrintState& prints, std::string_view label) {
    auto session = prints.session.lock();
    if (session.poisoned() || !session->has_value() || (*session)->label != label) return false;
    (*session)->close_requested = true;
    return true;
}

}  // namespace tarnwick::printing
