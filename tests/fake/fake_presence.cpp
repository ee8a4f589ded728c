/*
 * Records what the shell asks of process activity, attention requests, notifications and user
 * defaults, and optionally notes each call as a line in a Journal so a test can check their order
 * across fakes. Callbacks the shell hands in are queued and answered by the test, oldest first,
 * through answer_status, answer_authorization and complete. Notifications stay listed in shown()
 * until one with the same identifier is removed.
 */
#include "fake/fake_presence.hpp"

#include <algorithm>

namespace tarnwick::fake {

namespace {
// With no journal attached the line is dropped, so each fake also works alone.
void note(Journal* journal, std::string line) {
    if (journal != nullptr) journal->add(std::move(line));
}
}  // namespace

void FakeProcessActivity::begin(const std::string& reason) {
    token = reason;
    ++begins;
    note(journal_, "background:begin");
}

void FakeProcessActivity::end() {
    token.reset();
    ++ends;
    note(journal_, "background:end");
}

// Numbers come from an increasing counter; outstanding holds those not yet cancelled.
std::int64_t FakeAttention::request() {
    const std::int64_t number = next_++;
    requests.push_back(number);
    outstanding.insert(number);
    note(journal_, "attention:request:" + std::to_string(number));
    return number;
}

void FakeAttention::cancel(std::int64_t request) {
    cancels.push_back(request);
    // Cancelling a number never handed out is still recorded; the erase does nothing.
    outstanding.erase(request);
    note(journal_, "attention:cancel:" + std::to_string(request));
}

void FakeNotificationCenter::set_response_handler(ResponseHandler h) { handler = std::move(h); }

void FakeNotificationCenter::set_availability_handler(AvailabilityHandler h) { availability = std::move(h); }

void FakeNotificationCenter::service_changed(bool authorized) {
    if (availability) availability(authorized);
}

void FakeNotificationCenter::remove_all() { ++remove_all_calls; }

void FakeNotificationCenter::authorization_status(std::function<void(bool)> answer) {
    // With an answer preset the callback runs inside this call; otherwise it waits for
    // answer_status.
    if (status_answer_at_once) {
        answer(*status_answer_at_once);
        return;
    }
    status_questions.push_back(std::move(answer));
}

void FakeNotificationCenter::request_authorization(std::function<void(bool, std::optional<std::string>)> answer) {
    note(journal_, "notifications:authorize");
    authorization_questions.push_back(std::move(answer));
}

void FakeNotificationCenter::add(const platform::NotificationRequest& request,
                                 std::function<void(std::optional<std::string>)> done) {
    added.push_back(request);
    completions.push_back(std::move(done));
    note(journal_, "notifications:add");
}

void FakeNotificationCenter::remove(const std::string& identifier) {
    removed.push_back(identifier);
    note(journal_, "notifications:remove");
}

Result<void> FakeNotificationCenter::open_settings() {
    ++settings_opened;
    return {};
}

bool FakeNotificationCenter::answer_status(bool authorized) {
    if (status_questions.empty()) return false;
    // Moved out and erased before the call so the callback may ask again without disturbing the
    // queue.
    auto answer = std::move(status_questions.front());
    status_questions.erase(status_questions.begin());
    answer(authorized);
    return true;
}

bool FakeNotificationCenter::answer_authorization(bool granted, std::optional<std::string> error) {
    if (authorization_questions.empty()) return false;
    auto answer = std::move(authorization_questions.front());
    authorization_questions.erase(authorization_questions.begin());
    answer(granted, std::move(error));
    return true;
}

// completions stays index-aligned with added, so finished slots are nulled rather than erased.
// Example: add A, add B, then complete() twice finishes A, then B; a null done passed to add is
// skipped as if already finished.
bool FakeNotificationCenter::complete(std::optional<std::string> error) {
    for (auto& done : completions) {
        if (!done) continue;
        auto call = std::move(done);
        done = nullptr;
        call(std::move(error));
        return true;
    }
    return false;
}

void FakeNotificationCenter::act(const std::string& action, const std::string& identifier) {
    if (handler) handler(action, identifier);
}

std::vector<std::string> FakeNotificationCenter::shown() const {
    std::vector<std::string> out;
    for (const auto& request : added) {
        // A removed identifier hides every added request that carries it; the rest keep the order
        // they were added in.
        if (std::find(removed.begin(), removed.end(), request.identifier) == removed.end()) {
            out.push_back(request.identifier);
        }
    }
    return out;
}

bool FakeUserDefaults::get_bool(const std::string& key) const {
    const auto it = values.find(key);
    // A key never written reads as false.
    return it != values.end() && it->second;
}

Result<void> FakeUserDefaults::set_bool(const std::string& key, bool value) {
    // The write is recorded before the failure check, so a failed write appears in writes while
    // values keeps its old entry.
    writes.emplace_back(key, value);
    if (fail_writes) return fail("The preference could not be stored.");
    values[key] = value;
    return {};
}

}  // namespace tarnwick::fake
