// Recording fakes of the desktop's call-presence facilities: the process activity token, the
// attention request, the notification service and the user defaults. Each writes what it was
// asked into an optional shared journal, so a test can see the order across all four.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/attention.hpp"
#include "platform/notification_center.hpp"
#include "platform/process_activity.hpp"
#include "platform/user_defaults.hpp"

namespace tarnwick::fake {

// Lines such as "background:begin", "attention:request:1", "notifications:add:<id>".
class Journal {
public:
    void add(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(std::move(line));
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FakeProcessActivity : public platform::ProcessActivity {
public:
    explicit FakeProcessActivity(Journal* journal = nullptr) : journal_(journal) {}
    [[nodiscard]] bool active() const override { return token.has_value(); }
    void begin(const std::string& reason) override;
    void end() override;

    std::optional<std::string> token;  // the reason of the held token
    int begins = 0;
    int ends = 0;

private:
    Journal* journal_;
};

class FakeAttention : public platform::Attention {
public:
    explicit FakeAttention(Journal* journal = nullptr) : journal_(journal) {}
    std::int64_t request() override;
    void cancel(std::int64_t request) override;
    [[nodiscard]] bool application_active() const override { return active; }

    bool active = false;
    std::vector<std::int64_t> requests;  // every number handed out, in order
    std::vector<std::int64_t> cancels;
    std::set<std::int64_t> outstanding;

private:
    Journal* journal_;
    std::int64_t next_ = 1;
};

class FakeNotificationCenter : public platform::NotificationCenter {
public:
    explicit FakeNotificationCenter(Journal* journal = nullptr) : journal_(journal) {}
    void set_response_handler(ResponseHandler handler) override;
    void set_availability_handler(AvailabilityHandler handler) override;
    void remove_all() override;
    void authorization_status(std::function<void(bool)> answer) override;
    void request_authorization(std::function<void(bool, std::optional<std::string>)> answer) override;
    void add(const platform::NotificationRequest& request,
             std::function<void(std::optional<std::string>)> done) override;
    void remove(const std::string& identifier) override;
    [[nodiscard]] bool settings_available() const override { return has_settings; }
    Result<void> open_settings() override;

    // ---- Driving the fake ----
    // Answers the oldest waiting question; false when none waits.
    bool answer_status(bool authorized);
    bool answer_authorization(bool granted, std::optional<std::string> error = std::nullopt);
    // Completes the oldest posting that is still waiting; false when none waits.
    bool complete(std::optional<std::string> error = std::nullopt);
    // The service came, went or changed its answer.
    void service_changed(bool authorized);
    // The user acts on a notification.
    void act(const std::string& action, const std::string& identifier);
    // Identifiers posted and neither withdrawn nor expired.
    [[nodiscard]] std::vector<std::string> shown() const;

    ResponseHandler handler;
    AvailabilityHandler availability;
    std::vector<std::function<void(bool)>> status_questions;
    std::vector<std::function<void(bool, std::optional<std::string>)>> authorization_questions;
    std::vector<platform::NotificationRequest> added;
    std::vector<std::function<void(std::optional<std::string>)>> completions;
    std::vector<std::string> removed;
    int remove_all_calls = 0;
    int settings_opened = 0;
    bool has_settings = true;
    // When set, status questions are answered by the service's own thread at once (the way a
    // background status query sees it).
    std::optional<bool> status_answer_at_once;

private:
    Journal* journal_;
};

class FakeUserDefaults : public platform::UserDefaults {
public:
    [[nodiscard]] bool get_bool(const std::string& key) const override;
    Result<void> set_bool(const std::string& key, bool value) override;

    std::map<std::string, bool> values;
    std::vector<std::pair<std::string, bool>> writes;
    bool fail_writes = false;
};

}  // namespace tarnwick::fake
