// The notification service over D-Bus (org.freedesktop.Notifications on the session bus).
//
// Nothing here waits for the service: every call is asynchronous, so a service that hangs
// (stopped, swapping, deadlocked) cannot stall the main loop; a notification posted meanwhile is
// closed as soon as the service gives its number, if the call has ended by then.
//
// "Authorised" means the service's name has an owner that offers actions, or the bus would start
// one on the first notification; there is no permission prompt on this desktop. The name is
// followed for the whole run, so a service started after the shell, restarted or stopped is
// seen (set_availability_handler), and numbers given by a former owner are never used again
// (NotificationIds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/glib_util.hpp"
#include "platform/linux/notification_ids.hpp"
#include "platform/notification_center.hpp"

namespace tarnwick::gtk {

class DbusNotificationCenter final : public platform::NotificationCenter,
                                     public std::enable_shared_from_this<DbusNotificationCenter> {
public:
    using Post = std::function<bool(std::function<void()>)>;

    // Starts following the service's name. post queues work on the main loop. Main thread.
    static std::shared_ptr<DbusNotificationCenter> create(std::string application_name, Post post);
    ~DbusNotificationCenter() override;
    DbusNotificationCenter(const DbusNotificationCenter&) = delete;
    DbusNotificationCenter& operator=(const DbusNotificationCenter&) = delete;

    void set_response_handler(ResponseHandler handler) override;
    void set_availability_handler(AvailabilityHandler handler) override;
    void remove_all() override;
    void authorization_status(std::function<void(bool)> answer) override;
    void request_authorization(std::function<void(bool, std::optional<std::string>)> answer) override;
    void add(const platform::NotificationRequest& request,
             std::function<void(std::optional<std::string>)> done) override;
    void remove(const std::string& identifier) override;
    [[nodiscard]] bool settings_available() const override;
    Result<void> open_settings() override;

private:
    struct Call;

    DbusNotificationCenter(std::string application_name, Post post);
    void follow_service();
    // The name's owner as the bus reports it: empty when nobody owns it; no bus at all when the
    // session bus cannot be reached.
    void owner_reported(GDBusConnection* bus, const std::string& owner);
    // Asks the current owner what it offers (or, with no owner, the bus whether it would start
    // one); the answer settles the availability.
    void ask();
    void capabilities_answered(GDBusConnection* bus, GAsyncResult* result, std::uint64_t asked);
    void activatable_answered(GDBusConnection* bus, GAsyncResult* result, std::uint64_t asked);
    void settle(bool available);
    void notify_answered(GDBusConnection* bus, GAsyncResult* result, const Call& call);
    void signal_received(const std::string& sender, const std::string& signal, GVariant* parameters);
    void close(const platform::linux_desktop::NotificationAddress& address);
    // Runs the step on the main thread: at once when already there, else queued.
    bool on_main(std::function<void(DbusNotificationCenter&)> step);
    // Runs the step with the availability as the service answers it now: each question is asked
    // again, since a service may change what it offers without leaving.
    void when_known(std::function<void(bool)> step);

    const std::string application_name_;
    Post post_;
    std::mutex handler_mutex_;
    ResponseHandler handler_;
    AvailabilityHandler availability_handler_;

    // Main thread only from here on.
    Owned<GDBusConnection> bus_;
    guint watch_ = 0;
    guint subscription_ = 0;
    std::string owner_;
    std::uint64_t generation_ = 0;  // one more at each report of the owner: older answers are stale
    bool asking_ = false;           // a question about the current owner is on its way
    std::optional<bool> reported_;  // the last availability the handler was told
    std::vector<std::function<void(bool)>> waiting_;
    std::vector<std::function<void()>> until_bus_;  // notifications posted before the bus was known
    bool bus_known_ = false;
    platform::linux_desktop::NotificationIds ids_;
};

}  // namespace tarnwick::gtk
