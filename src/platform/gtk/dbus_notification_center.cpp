#include "platform/gtk/dbus_notification_center.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/log.hpp"
#include "core/thread_check.hpp"

namespace tarnwick::gtk {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The sound the freedesktop sound theme names for a ringing phone.
constexpr const char* kCallSound = "phone-incoming-call";
// A service that owns the name but does not say within this long what it offers is taken at its
// word that it shows notifications: posting will tell.
constexpr gint kCapabilitiesTimeoutMs = 5000;
// The number of a notification is awaited for as long as its service lives: a service that
// answers late has shown it by then, and only the number can close it again.
constexpr gint kNumberTimeoutMs = G_MAXINT;

using Weak = std::weak_ptr<DbusNotificationCenter>;

void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

bool lists(GVariant* reply, const char* wanted) {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        if (std::strcmp(name, wanted) == 0) found = true;
    }
    g_variant_iter_free(names);
    return found;
}

}  // namespace

// One asynchronous question: who asked, about which owner, for which notification.
struct DbusNotificationCenter::Call {
    Weak center;
    std::uint64_t asked = 0;
    std::string identifier;
    std::function<void(std::optional<std::string>)> done;
};

DbusNotificationCenter::DbusNotificationCenter(std::string application_name, Post post)
    : application_name_(std::move(application_name)), post_(std::move(post)) {}

std::shared_ptr<DbusNotificationCenter> DbusNotificationCenter::create(std::string application_name, Post post) {
    assert_main_thread();
    std::shared_ptr<DbusNotificationCenter> center(
        new DbusNotificationCenter(std::move(application_name), std::move(post)));
    center->follow_service();
    return center;
}

DbusNotificationCenter::~DbusNotificationCenter() {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    // Our notifications would outlive us on the service; the ones still without a number expire.
    for (const auto& address : ids_.withdraw_all()) close(address);
}

bool DbusNotificationCenter::on_main(std::function<void(DbusNotificationCenter&)> step) {
    return run_on_main_thread(on_main_thread(), post_, [self = weak_from_this(), step = std::move(step)]() {
        if (const auto center = self.lock()) step(*center);
    });
}

void DbusNotificationCenter::follow_service() {
    // Following the name asks only the bus, never the service, and starts nobody: a service the
    // bus can start is started by the first notification, as the protocol intends.
    watch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
            if (const auto center = static_cast<Weak*>(data)->lock()) center->owner_reported(bus, owner);
        },
        [](GDBusConnection* bus, const gchar*, gpointer data) {
            if (const auto center = static_cast<Weak*>(data)->lock()) center->owner_reported(bus, "");
        },
        new Weak(weak_from_this()), &delete_weak);
}

void DbusNotificationCenter::owner_reported(GDBusConnection* bus, const std::string& owner) {
    if (bus != nullptr && !bus_) {
        bus_ = Owned<GDBusConnection>::ref(bus);
        // Any sender: the signal is matched to a notification by the connection that numbered it,
        // which a well-known name in the rule could not promise.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus, nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer data) {
                if (const auto center = static_cast<Weak*>(data)->lock()) {
                    center->signal_received(sender != nullptr ? sender : "", signal, parameters);
                }
            },
            new Weak(weak_from_this()), &delete_weak);
    }
    owner_ = owner;
    ids_.owner_changed(owner);
    ++generation_;
    if (!bus_known_) {
        bus_known_ = true;
        auto queued = std::exchange(until_bus_, {});
        for (auto& step : queued) step();
    }
    ask();
}

void DbusNotificationCenter::ask() {
    if (!bus_) {
        settle(false);
        return;
    }
    asking_ = true;
    auto* question = new Call{weak_from_this(), generation_, {}, {}};
    if (!owner_.empty()) {
        g_dbus_connection_call(
            bus_.get(), owner_.c_str(), kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kCapabilitiesTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<Call> call(static_cast<Call*>(data));
                if (const auto center = call->center.lock()) {
                    center->capabilities_answered(as<GDBusConnection>(source), result, call->asked);
                }
            },
            question);
    } else {
        g_dbus_connection_call(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<Call> call(static_cast<Call*>(data));
                if (const auto center = call->center.lock()) {
                    center->activatable_answered(as<GDBusConnection>(source), result, call->asked);
                }
            },
            question);
    }
}

void DbusNotificationCenter::capabilities_answered(GDBusConnection* bus, GAsyncResult* result, std::uint64_t asked) {
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_finish(bus, result, error.out()));
    if (asked != generation_) return;
    // Without actions nothing could be clicked; a service that did not answer may still show.
    settle(!reply || lists(reply.get(), "actions"));
}

void DbusNotificationCenter::activatable_answered(GDBusConnection* bus, GAsyncResult* result, std::uint64_t asked) {
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_finish(bus, result, error.out()));
    if (asked != generation_) return;
    settle(reply && lists(reply.get(), kName));
}

void DbusNotificationCenter::settle(bool available) {
    asking_ = false;
    auto waiting = std::exchange(waiting_, {});
    for (auto& step : waiting) step(available);
    if (reported_ == available) return;
    reported_ = available;
    AvailabilityHandler handler;
    {
        std::lock_guard<std::mutex> guard(handler_mutex_);
        handler = availability_handler_;
    }
    if (handler) handler(available);
}

void DbusNotificationCenter::when_known(std::function<void(bool)> step) {
    // Queued even on the main thread: the answer comes in a turn of its own, never inside the
    // question.
    (void)post_([self = weak_from_this(), step = std::move(step)]() mutable {
        const auto center = self.lock();
        if (!center) return;
        center->waiting_.push_back(std::move(step));
        // Before the bus is known, its first report asks; while a question is on its way, its
        // answer serves this one too.
        if (center->bus_known_ && !center->asking_) center->ask();
    });
}

void DbusNotificationCenter::set_response_handler(ResponseHandler handler) {
    std::lock_guard<std::mutex> guard(handler_mutex_);
    handler_ = std::move(handler);
}

void DbusNotificationCenter::set_availability_handler(AvailabilityHandler handler) {
    std::lock_guard<std::mutex> guard(handler_mutex_);
    availability_handler_ = std::move(handler);
}

void DbusNotificationCenter::authorization_status(std::function<void(bool)> answer) { when_known(std::move(answer)); }

void DbusNotificationCenter::request_authorization(std::function<void(bool, std::optional<std::string>)> answer) {
    when_known([answer = std::move(answer)](bool available) { answer(available, std::nullopt); });
}

void DbusNotificationCenter::add(const platform::NotificationRequest& request,
                                 std::function<void(std::optional<std::string>)> done) {
    assert_main_thread();
    if (!bus_known_) {
        until_bus_.push_back([self = weak_from_this(), request, done = std::move(done)]() mutable {
            if (const auto center = self.lock()) center->add(request, std::move(done));
        });
        return;
    }
    if (!bus_) {
        (void)post_([done = std::move(done)]() { done("The session bus could not be reached."); });
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", request.action_identifier.c_str());
    g_variant_builder_add(&actions, "s", request.action_title.c_str());
    // A click on the notification itself reports the default action. Its label is left empty:
    // services that list actions would otherwise show the named action twice.
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!request.category.empty()) {
        g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(request.category.c_str()));
    }
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kCallSound));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(::getpid())));
    gint32 expiry = -1;  // the service's own default
    if (request.expiry) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(*request.expiry).count();
        expiry = static_cast<gint32>(std::clamp<long long>(millis, 0, G_MAXINT32));
    }
    auto message = Owned<GDBusMessage>::adopt(g_dbus_message_new_method_call(kName, kPath, kInterface, "Notify"));
    g_dbus_message_set_body(message.get(),
                            g_variant_new("(susssasa{sv}i)", application_name_.c_str(), 0u, "", request.title.c_str(),
                                          request.body.c_str(), &actions, &hints, expiry));
    ids_.sent(request.identifier);
    // To the well-known name, which lets the bus start a service that is not running yet; the
    // answer names the connection that numbered the notification.
    g_dbus_connection_send_message_with_reply(
        bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, kNumberTimeoutMs, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Call> call(static_cast<Call*>(data));
            if (const auto center = call->center.lock()) {
                center->notify_answered(as<GDBusConnection>(source), result, *call);
            } else {
                auto reply = Owned<GDBusMessage>::adopt(
                    g_dbus_connection_send_message_with_reply_finish(as<GDBusConnection>(source), result, nullptr));
            }
        },
        new Call{weak_from_this(), 0, request.identifier, std::move(done)});
}

void DbusNotificationCenter::notify_answered(GDBusConnection* bus, GAsyncResult* result, const Call& call) {
    OwnedError error;
    auto reply = Owned<GDBusMessage>::adopt(g_dbus_connection_send_message_with_reply_finish(bus, result, error.out()));
    if (reply) (void)g_dbus_message_to_gerror(reply.get(), error.out());
    GVariant* body = reply ? g_dbus_message_get_body(reply.get()) : nullptr;
    const char* sender = reply ? g_dbus_message_get_sender(reply.get()) : nullptr;
    std::optional<std::string> failure;
    if (error || body == nullptr || sender == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
        failure = message_of(error, "The notification service gave no number for the notification.");
        log::line("call notification not shown: " + *failure);
        ids_.failed(call.identifier);
    } else {
        guint32 number = 0;
        g_variant_get(body, "(u)", &number);
        if (const auto stale = ids_.numbered(call.identifier, {sender, number})) close(*stale);
    }
    if (call.done) call.done(failure);
}

void DbusNotificationCenter::signal_received(const std::string& sender, const std::string& signal,
                                             GVariant* parameters) {
    if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 number = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &number, &action);
        const auto identifier = ids_.identifier_at({sender, number});
        if (!identifier) return;
        ResponseHandler handler;
        {
            std::lock_guard<std::mutex> guard(handler_mutex_);
            handler = handler_;
        }
        if (handler) handler(action, *identifier);
    } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 number = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &number, &reason);
        ids_.closed({sender, number});
    }
}

void DbusNotificationCenter::close(const platform::linux_desktop::NotificationAddress& address) {
    if (!bus_) return;
    // Addressed to the connection that numbered it: when that one has gone the bus refuses the
    // call, where the well-known name would reach a successor that gave the number to another
    // application.
    g_dbus_connection_call(bus_.get(), address.service.c_str(), kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", address.number), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                           nullptr, nullptr);
    // Handed to the bus before a following exit can end the process: the write waits for the
    // bus, never for the service.
    (void)g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void DbusNotificationCenter::remove(const std::string& identifier) {
    (void)on_main([identifier](DbusNotificationCenter& center) {
        if (const auto address = center.ids_.withdraw(identifier)) center.close(*address);
    });
}

void DbusNotificationCenter::remove_all() {
    (void)on_main([](DbusNotificationCenter& center) {
        for (const auto& address : center.ids_.withdraw_all()) center.close(address);
    });
}

bool DbusNotificationCenter::settings_available() const {
    OwnedText program = OwnedText::adopt(g_find_program_in_path("gnome-control-center"));
    return static_cast<bool>(program);
}

Result<void> DbusNotificationCenter::open_settings() {
    OwnedText program = OwnedText::adopt(g_find_program_in_path("gnome-control-center"));
    if (!program) return fail("No notification settings program was found.");
    // An argument vector, no shell: nothing here comes from outside anyway.
    gchar* argv[] = {program.get(), const_cast<gchar*>("notifications"), nullptr};  // NOLINT: GLib's argv type
    OwnedError error;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, error.out()) == FALSE) {
        return fail("The notification settings could not be opened: " + message_of(error, "unknown error"));
    }
    return {};
}

}  // namespace tarnwick::gtk
