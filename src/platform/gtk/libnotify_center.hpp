// The notification service through libnotify (the freedesktop notification protocol).
//
// "Authorised" means a notification server answers and offers actions: without one nothing
// could be shown or clicked. There is no permission prompt on this desktop, so the question is
// answered through the main loop at once, which keeps a question and its answer in separate
// turns as everywhere else. Notifications this run posted are kept by identifier so they can be
// closed; a later run cannot find them, which is why call notifications carry an expiry.
#pragma once

#include <libnotify/notify.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gtk/glib_util.hpp"
#include "platform/notification_center.hpp"

namespace tarnwick::gtk {

class LibnotifyCenter final : public platform::NotificationCenter,
                              public std::enable_shared_from_this<LibnotifyCenter> {
public:
    using Post = std::function<bool(std::function<void()>)>;

    // Calls notify_init once for the process (libnotify aborts on a notification shown without
    // it). post queues work on the main loop. Main thread.
    static std::shared_ptr<LibnotifyCenter> create(const std::string& application_name, Post post);
    ~LibnotifyCenter() override;
    LibnotifyCenter(const LibnotifyCenter&) = delete;
    LibnotifyCenter& operator=(const LibnotifyCenter&) = delete;

    void set_response_handler(ResponseHandler handler) override;
    void remove_all() override;
    void authorization_status(std::function<void(bool)> answer) override;
    void request_authorization(std::function<void(bool, std::optional<std::string>)> answer) override;
    void add(const platform::NotificationRequest& request,
             std::function<void(std::optional<std::string>)> done) override;
    void remove(const std::string& identifier) override;
    [[nodiscard]] bool settings_available() const override;
    Result<void> open_settings() override;

    // A server answers and offers actions. Main thread (a D-Bus round trip).
    static bool server_offers_actions();

private:
    explicit LibnotifyCenter(Post post);
    struct ActionData;
    static void on_action(NotifyNotification* notification, char* action, gpointer data);
    static void on_closed(NotifyNotification* notification, gpointer data);
    void respond(const std::string& action, const std::string& identifier);
    void forget(NotifyNotification* notification);

    Post post_;
    std::mutex handler_mutex_;
    ResponseHandler handler_;
    std::map<std::string, Owned<NotifyNotification>> shown_;  // main thread only
};

}  // namespace tarnwick::gtk
