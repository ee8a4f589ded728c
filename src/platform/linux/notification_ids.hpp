// Which notification service numbered which notification.
//
// A freedesktop notification service numbers the notifications itself, counting from 1 in each
// process: after a restart the same number names another application's notification. So every
// number is kept with the unique bus name of the connection that gave it, a notification is
// closed only there, and the numbers of a connection are forgotten once it no longer owns the
// service. Not locked: its one user, the notification center, touches it only from main-loop
// callbacks and its checked entry points. No D-Bus in here.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform::linux_desktop {

// A notification as the service knows it: the connection that numbered it and its number.
struct NotificationAddress {
    std::string service;  // a unique bus name such as ":1.42"
    std::uint32_t number = 0;
    friend bool operator==(const NotificationAddress&, const NotificationAddress&) = default;
};

class NotificationIds {
public:
    // A notification was sent under the identifier; its number is not known yet.
    void sent(const std::string& identifier);
    // The service answered with the notification's number. Returns where to close it at once:
    // it was withdrawn while the answer was on its way, or the connection that answered no
    // longer owns the service. None when it is kept.
    std::optional<NotificationAddress> numbered(const std::string& identifier, const NotificationAddress& address);
    // The service refused the notification, or its answer never came.
    void failed(const std::string& identifier);
    // The notification is to go: where to close it. None when it is unknown, or when its
    // number is still on its way (numbered() then says to close it).
    std::optional<NotificationAddress> withdraw(const std::string& identifier);
    // withdraw() for every notification.
    std::vector<NotificationAddress> withdraw_all();
    // The service's name now belongs to this connection (empty: to nobody). The numbers of every
    // other connection are forgotten: their notifications went with them.
    void owner_changed(const std::string& owner);
    // The identifier of the notification at the address, for the service's signals: a number
    // from any other connection is not ours.
    [[nodiscard]] std::optional<std::string> identifier_at(const NotificationAddress& address) const;
    // The service closed the notification (expired, dismissed, acted on).
    void closed(const NotificationAddress& address);

    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::optional<NotificationAddress> address;  // none until the service answers
        bool withdrawn = false;
    };
    // How many former owners are remembered: an answer from one of them comes at most a few
    // restarts late.
    static constexpr std::size_t kGoneKept = 16;

    [[nodiscard]] bool gone(const std::string& service) const;

    std::map<std::string, Entry> entries_;
    std::deque<std::string> gone_;
    std::string owner_;
};

}  // namespace tarnwick::platform::linux_desktop
