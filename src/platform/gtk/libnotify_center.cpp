/*
 * Posts call notifications through libnotify and routes clicks on them to one response handler.
 * add builds each notification with two actions whose callbacks carry a weak pointer to the center
 * and the request identifier. Once the server takes a notification, add keeps it in shown_ under
 * that identifier; the "closed" signal and remove take entries out again. remove and remove_all
 * re-post themselves onto the main loop when called elsewhere, and every answer from add or the
 * authorization questions arrives through post_ in a later turn.
 */
#include "platform/gtk/libnotify_center.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace tarnwick::gtk {

namespace {

// The sound the freedesktop sound theme names for a ringing phone.
constexpr const char* kCallSound = "phone-incoming-call";

}  // namespace

// Owned by libnotify, one per action, and deleted through free_data; the weak pointer makes a
// click that arrives after the center is gone do nothing.
struct LibnotifyCenter::ActionData {
    std::weak_ptr<LibnotifyCenter> center;
    std::string identifier;
};

LibnotifyCenter::LibnotifyCenter(Post post) : post_(std::move(post)) {}

std::shared_ptr<LibnotifyCenter> LibnotifyCenter::create(const std::string& application_name, Post post) {
    assert_main_thread("LibnotifyCenter::create");
    // Initialised only if nothing in the process has done so yet; the result of notify_init is
    // ignored.
    if (notify_is_initted() == FALSE) (void)notify_init(application_name.c_str());
    // Plain new because the constructor is private; shared ownership is what weak_from_this in add
    // and remove relies on.
    return std::shared_ptr<LibnotifyCenter>(new LibnotifyCenter(std::move(post)));
}

LibnotifyCenter::~LibnotifyCenter() {
    // Our own notifications outlive this object only on the server; their handlers find it gone.
    for (auto& [identifier, notification] : shown_) (void)notify_notification_close(notification.get(), nullptr);
}

void LibnotifyCenter::set_response_handler(ResponseHandler handler) {
    std::lock_guard<std::mutex> guard(handler_mutex_);
    handler_ = std::move(handler);
}

// The handler is copied under the lock and called outside it, so a handler that calls
// set_response_handler does not block on handler_mutex_.
void LibnotifyCenter::respond(const std::string& action, const std::string& identifier) {
    ResponseHandler handler;
    {
        std::lock_guard<std::mutex> guard(handler_mutex_);
        handler = handler_;
    }
    if (handler) handler(action, identifier);
}

bool LibnotifyCenter::server_offers_actions() {
    GList* caps = notify_get_server_caps();  // empty when no server answers
    bool actions = false;
    // Every capability is scanned; g_list_free_full then frees the list and each of its strings.
    for (GList* item = caps; item != nullptr; item = item->next) {
        if (std::strcmp(static_cast<const char*>(item->data), "actions") == 0) actions = true;
    }
    g_list_free_full(caps, g_free);
    return actions;
}

void LibnotifyCenter::authorization_status(std::function<void(bool)> answer) {
    (void)post_([answer = std::move(answer)]() { answer(server_offers_actions()); });
}

// There is no prompt, so the error is always nullopt and the grant is the same capability check as
// authorization_status.
void LibnotifyCenter::request_authorization(std::function<void(bool, std::optional<std::string>)> answer) {
    (void)post_([answer = std::move(answer)]() { answer(server_offers_actions(), std::nullopt); });
}

void LibnotifyCenter::on_action(NotifyNotification* /*notification*/, char* action, gpointer data) {
    const auto* owner = static_cast<ActionData*>(data);
    // A null action becomes the empty string; both actions of one notification report the same
    // identifier and differ only in action name.
    if (const auto center = owner->center.lock()) center->respond(action != nullptr ? action : "", owner->identifier);
}

void LibnotifyCenter::on_closed(NotifyNotification* notification, gpointer data) {
    // data is the heap weak_ptr made in add, deleted by the closure's destroy notifier.
    if (const auto center = static_cast<std::weak_ptr<LibnotifyCenter>*>(data)->lock()) center->forget(notification);
}

void LibnotifyCenter::forget(NotifyNotification* notification) {
    // A linear search by object, because "closed" hands over the notification and not its
    // identifier; erasing drops this object's reference.
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second.get() == notification) {
            shown_.erase(it);
            return;
        }
    }
}

void LibnotifyCenter::add(const platform::NotificationRequest& request,
                          std::function<void(std::optional<std::string>)> done) {
    assert_main_thread("LibnotifyCenter::add");
    auto notification =
        Owned<NotifyNotification>::adopt(notify_notification_new(request.title.c_str(), request.body.c_str(), nullptr));
    NotifyNotification* n = notification.get();
    if (!request.category.empty()) notify_notification_set_category(n, request.category.c_str());
    // The ringing sound is asked for on every notification, whatever its category.
    notify_notification_set_hint(n, "sound-name", g_variant_new_string(kCallSound));
    if (request.expiry) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(*request.expiry).count();
        // The timeout is a gint in milliseconds: an expiry of 3,000,000 seconds gives
        // 3,000,000,000 ms, clamped to G_MAXINT (2147483647).
        notify_notification_set_timeout(n, static_cast<gint>(std::min<long long>(millis, G_MAXINT)));
    }
    const auto self = weak_from_this();
    auto free_data = [](gpointer data) { delete static_cast<ActionData*>(data); };
    // A click on the notification itself reports the default action.
    for (const char* action : {request.action_identifier.c_str(), kDefaultAction}) {
        // Each action gets its own ActionData because libnotify frees each one separately; both
        // show request.action_title.
        notify_notification_add_action(n, action, request.action_title.c_str(), &LibnotifyCenter::on_action,
                                       new ActionData{self, request.identifier}, free_data);
    }
    g_signal_connect_data(
        n, "closed", reinterpret_cast<GCallback>(&LibnotifyCenter::on_closed),  // NOLINT
        new std::weak_ptr<LibnotifyCenter>(self),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<LibnotifyCenter>*>(data); },
        static_cast<GConnectFlags>(0));
    OwnedError error;
    std::optional<std::string> failure;
    // On failure the notification is released when this call returns; done later receives the
    // message, or nullopt on success.
    if (notify_notification_show(n, error.out()) == FALSE) {
        failure = message_of(error, "The notification service did not take the notification.");
        log::line("call notification not shown: " + *failure);
    } else {
        // An earlier entry under the same identifier is replaced in the map.
        shown_[request.identifier] = std::move(notification);
    }
    (void)post_([done = std::move(done), failure]() { done(failure); });
}

void LibnotifyCenter::remove(const std::string& identifier) {
    // The re-posted call holds only a weak pointer, so a center destroyed before it runs makes it
    // a no-op.
    if (!on_main_thread()) {
        (void)post_([self = weak_from_this(), identifier]() {
            if (const auto center = self.lock()) center->remove(identifier);
        });
        return;
    }
    const auto it = shown_.find(identifier);
    // An unknown identifier is ignored.
    if (it == shown_.end()) return;
    // Closing one that has already gone from the screen fails harmlessly.
    (void)notify_notification_close(it->second.get(), nullptr);
    shown_.erase(it);
}

void LibnotifyCenter::remove_all() {
    if (!on_main_thread()) {
        (void)post_([self = weak_from_this()]() {
            if (const auto center = self.lock()) center->remove_all();
        });
        return;
    }
    // Identifiers are copied first because remove erases from shown_, which would invalidate an
    // iterator over it.
    std::vector<std::string> identifiers;
    for (const auto& entry : shown_) identifiers.push_back(entry.first);
    for (const auto& identifier : identifiers) remove(identifier);
}

bool LibnotifyCenter::settings_available() const {
    OwnedText program = OwnedText::adopt(g_find_program_in_path("gnome-control-center"));
    return static_cast<bool>(program);
}

Result<void> LibnotifyCenter::open_settings() {
    OwnedText program = OwnedText::adopt(g_find_program_in_path("gnome-control-center"));
    if (!program) return fail("No notification settings program was found.");
    // An argument vector, no shell: nothing here comes from outside anyway.
    gchar* argv[] = {program.get(), const_cast<gchar*>("notifications"), nullptr};  // NOLINT: GLib's argv type
    OwnedError error;
    // No path search is asked for, so argv[0] must be the full path found above.
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, error.out()) == FALSE) {
        return fail("The notification settings could not be opened: " + message_of(error, "unknown error"));
    }
    return {};
}

}  // namespace tarnwick::gtk
