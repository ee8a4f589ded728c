// The attention lease: which call token should have the user's attention (the urgency hint on
// Linux), which one the main thread has applied, and which one already had its turn so that it
// is not raised again. Pure state; callers hold the lease's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::attention {

// What a reconcile reads from the lifecycle record.
struct Observed {
    std::string document;              // the current documentSessionId
    bool report_ok = false;            // a last report exists and the page is connected
    std::uint64_t sequence = 0;        // the last report's sequence
    std::optional<std::string> token;  // its call token
};

// What a reconcile asks of the desktop, in this order.
struct Change {
    std::optional<std::int64_t> cancel;  // the request to withdraw
    bool raise = false;                  // raise a request for `active` unless the application is active
};

struct Lease {
    std::optional<std::int64_t> request;         // the outstanding attention request
    std::optional<std::string> document;         // the documentSessionId this lease follows
    std::optional<std::string> last_seen;        // last call token seen for `document`
    std::optional<std::string> attended;         // token that already had its attention turn
    std::optional<std::string> wanted;           // token that should have attention now
    std::optional<std::string> active;           // token whose attention the main thread applied
    std::optional<std::string> active_document;  // document for which `active` was applied
    std::uint64_t sequence = 0;
    bool lost = false;
    bool closing = false;
    bool queued = false;

    // A current accepted report of the document with its call token: true when a reconcile
    // must be queued (and `queued` is now set).
    bool report(std::string_view document_id, std::uint64_t report_sequence, const std::optional<std::string>& token);
    // The main-thread reconcile: clears `queued` and says what to change, nothing when the
    // applied state already matches. Whatever is returned is already recorded in the lease
    // (`active`, `attended`, the old `request` taken); the caller stores a new request number.
    std::optional<Change> reconcile(const Observed& observed);
    // A new page started (lost false) with the given current document id: true when a
    // reconcile must be queued to withdraw the applied request.
    bool document_lost(std::string_view current_document, bool lost_flag);
    // Exit began: nothing is wanted from now on.
    void close();
    // The exit step: the request to cancel, if any.
    std::optional<std::int64_t> take_for_shutdown();
    // The web content process died: forgets every call of `document` and ignores its later
    // reports until a page start. The request to cancel, if any.
    std::optional<std::int64_t> lose_process();

private:
    bool queue_needed();
};

}  // namespace tarnwick::attention
