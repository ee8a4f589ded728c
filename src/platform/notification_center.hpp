// The desktop's notification service: permission, posting and withdrawing notifications with
// one action, and the user's answer to them.
//
// Every answer (permission, posting, the user's action) arrives later on the main thread, never
// inside the call that asked for it, so a caller may hold no lock the answer needs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tarnwick::platform {

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    std::string category;
    std::string action_identifier;
    std::string action_title;
    // The notification disappears by itself after this long (none: it stays until withdrawn).
    std::optional<std::chrono::seconds> expiry;
};

class NotificationCenter {
public:
    // The action identifier reported for a click on the notification itself.
    static constexpr const char* kDefaultAction = "default";

    using ResponseHandler = std::function<void(const std::string& action, const std::string& identifier)>;
    using AvailabilityHandler = std::function<void(bool authorized)>;

    virtual ~NotificationCenter() = default;

    // Receives the user's actions on posted notifications; replaces the handler set before.
    // An empty handler detaches.
    virtual void set_response_handler(ResponseHandler handler) = 0;
    // Told on the main thread whenever the service comes, goes or changes its answer (a daemon
    // started after the application, restarted or stopped), with whether notifications would be
    // shown now; replaces the handler set before. An empty handler detaches.
    virtual void set_availability_handler(AvailabilityHandler handler) = 0;
    // Removes every notification of the application the service can still find.
    virtual void remove_all() = 0;
    // Whether notifications would be shown now.
    virtual void authorization_status(std::function<void(bool authorized)> answer) = 0;
    // Asks for permission; the answer carries an error text when the question itself failed.
    virtual void request_authorization(std::function<void(bool granted, std::optional<std::string> error)> answer) = 0;
    // Posts the notification; the answer carries the service's error text, if any.
    virtual void add(const NotificationRequest& request,
                     std::function<void(std::optional<std::string> error)> done) = 0;
    // Withdraws the notification, shown or not; an unknown identifier is harmless.
    virtual void remove(const std::string& identifier) = 0;
    // Whether there is a settings program for notifications to open.
    [[nodiscard]] virtual bool settings_available() const = 0;
    virtual Result<void> open_settings() = 0;
};

}  // namespace tarnwick::platform
