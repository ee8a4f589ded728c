/*
 * Keeps the attention lease's state. Reports and page starts change which token is wanted, and
 * queue_needed decides whether a main-thread reconcile must be posted. The reconcile turns
 * `wanted` into `active`, marks it attended and hands back the old request to withdraw. A token
 * gets one attention turn per document: once attended, a later report with it clears `wanted`
 * instead of wanting it again. Process loss and exit clear the state and return the request to
 * cancel.
 */
#include "presence/model/leases_attention.hpp"

#include <utility>

namespace tarnwick::attention {

bool Lease::queue_needed() {
    if (queued) return false;
    // Two absent tokens never queue; the same token applied for another document does.
    const bool differs = wanted != active || (wanted && active_document != document);
    if (!differs) return false;
    queued = true;
    return true;
}

bool Lease::report(std::string_view document_id, std::uint64_t report_sequence,
                   const std::optional<std::string>& token) {
    // Reports are dropped while closing, or for a lost document until a page start; a reconcile
    // may still be queued.
    const bool ignored = closing || (document == document_id && lost);
    if (!ignored) {
        if (document != document_id) {
            document = std::string(document_id);
            last_seen.reset();
            attended.reset();
            wanted.reset();
            lost = false;
        }
        sequence = report_sequence;
        if (token) {
            if (wanted == token) {
                // The call is already wanted: nothing changes.
            } else if (attended == token) {
                wanted.reset();
            } else {
                last_seen = token;
                wanted = token;
            }
        } else {
            // Example: reports with A, then without a token, then with A again; the second marks A
            // attended, so the third clears `wanted`.
            if (last_seen) attended = last_seen;
            wanted.reset();
        }
    }
    return queue_needed();
}

std::optional<Change> Lease::reconcile(const Observed& observed) {
    queued = false;
    const bool matched = !closing && !lost && document == observed.document && observed.report_ok &&
                         sequence == observed.sequence && wanted && observed.token == wanted;
    std::optional<std::string> desired;
    if (matched) {
        // Already applied for this document, so the existing request stays.
        if (active == wanted && active_document == document) return std::nullopt;
        desired = wanted;
    } else {
        wanted.reset();
        if (!active) return std::nullopt;
    }
    active = desired;
    active_document = document;
    if (desired) attended = desired;
    Change change;
    change.cancel = std::exchange(request, std::nullopt);
    change.raise = desired.has_value();
    return change;
}

bool Lease::document_lost(std::string_view current_document, bool lost_flag) {
    document = std::string(current_document);
    sequence = 0;
    last_seen.reset();
    attended.reset();
    wanted.reset();
    lost = lost_flag;
    // Only an applied token needs a reconcile, which withdraws it because `wanted` is now empty.
    if (queued || !active) return false;
    queued = true;
    return true;
}

void Lease::close() {
    closing = true;
    wanted.reset();
}

std::optional<std::int64_t> Lease::take_for_shutdown() {
    active.reset();
    return std::exchange(request, std::nullopt);
}

std::optional<std::int64_t> Lease::lose_process() {
    lost = true;
    wanted.reset();
    last_seen.reset();
    attended.reset();
    sequence = 0;
    active.reset();
    active_document.reset();
    return std::exchange(request, std::nullopt);
}

}  // namespace tarnwick::attention
