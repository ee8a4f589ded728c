// The D-Bus notification centre against stand-in notification servers on a bus of the test's
// own, each served from its own thread and connection: one that answers, one that holds its
// answers (a hung service) and one that replaces another (a restarted service).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/dbus_notification_center.hpp"

namespace tarnwick::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

struct Notified {
    guint32 id = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string sound;
    std::string category;
    gint32 expire_timeout = 0;
};

class StandInServer {
public:
    // A server that does not answer holds each notification's answer until release().
    explicit StandInServer(bool answers = true) : answers_(answers) {
        thread_ = std::thread([this]() { serve(); });
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits at most ten seconds for serve() to report; on a timeout or a failure ready_ stays
        // false, which every test checks through ready() before going on.
        changed_.wait_for(lock, std::chrono::seconds(10), [this]() { return ready_ || failed_; });
    }
    // Held invocations are answered with an error before the loop stops, so no Notify caller is
    // left waiting on a server that has gone.
    ~StandInServer() {
        for (auto& [invocation, id] : held_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "stopped");
        }
        if (loop_ != nullptr) g_main_loop_quit(loop_);
        // Once the loop has quit, serve() closes the connection, which drops the name; tests rely
        // on that to simulate a service ending.
        thread_.join();
    }
    [[nodiscard]] bool ready() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ready_;
    }
    std::vector<Notified> notified() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notified_;
    }
    std::vector<guint32> closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    // The held answers are given now.
    void release() {
        // The held answers are taken out under the lock and returned after it is released, so this
        // thread never holds the mutex while sending replies.
        std::vector<std::pair<GDBusMethodInvocation*, guint32>> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held.swap(held_);
        }
        for (auto& [invocation, id] : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
    // The user clicks the action of a shown notification.
    void invoke(guint32 id, const std::string& action) {
        // A null destination broadcasts the signal, as a real server's ActionInvoked is, with the
        // given id and action key.
        g_dbus_connection_emit_signal(connection_, nullptr, kPath, kBusName, "ActionInvoked",
                                      g_variant_new("(us)", id, action.c_str()), nullptr);
    }

private:
    // Runs on the server thread, because serve() made its own context that thread's default before
    // creating the connection.
    static void call(GDBusConnection* connection, const gchar* /*sender*/, const gchar* /*path*/,
                     const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInServer*>(data);
        const std::string name(method);
        if (name == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
        } else if (name == "Notify") {
            Notified n;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            // The &s entries borrow strings from parameters, while the actions iterator and the
            // hints dictionary are new references and are freed below.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &n.expire_timeout);
            n.summary = summary;
            n.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_loop(actions, "&s", &action)) n.actions.emplace_back(action);
            g_variant_iter_free(actions);
            const gchar* text = nullptr;
            // Only these two hints are recorded; any other hint is ignored.
            if (g_variant_lookup(hints, "sound-name", "&s", &text)) n.sound = text;
            if (g_variant_lookup(hints, "category", "&s", &text)) n.category = text;
            g_variant_unref(hints);
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                n.id = static_cast<guint32>(self->notified_.size() + 1);
                self->notified_.push_back(n);
                // A server that does not answer keeps the invocation unreplied, which leaves the
                // caller waiting for the id until release() or destruction.
                if (!self->answers_) {
                    self->held_.emplace_back(invocation, n.id);
                    return;
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
        } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->closed_.push_back(id);
            }
            // Closing announces NotificationClosed for the same id with a fixed reason code before
            // the method itself returns.
            g_dbus_connection_emit_signal(connection, nullptr, kPath, kBusName, "NotificationClosed",
                                          g_variant_new("(uu)", id, 3u), nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        bool ok = false;
        // The session address is read from DBUS_SESSION_BUS_ADDRESS, which the fixture's SetUp has
        // pointed at the test's own bus.
        OwnedText address = OwnedText::adopt(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (address) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        if (connection_ != nullptr) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable = {&StandInServer::call, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so a call can already be
            // served once the name is owned.
            const guint registered = g_dbus_connection_register_object(connection_, kPath, info->interfaces[0], &vtable,
                                                                       this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", kBusName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                -1, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
                ok = registered != 0 && result == 1;  // primary owner
            }
        }
        {
            // Both flags are set on either outcome so that the constructor's wait always ends.
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = ok;
            failed_ = !ok;
        }
        changed_.notify_all();
        if (ok) g_main_loop_run(loop_);
        if (connection_ != nullptr) {
            (void)g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<Notified> notified_;
    std::vector<guint32> closed_;
    const bool answers_;
    // Each unanswered Notify paired with the id it is owed.
    std::vector<std::pair<GDBusMethodInvocation*, guint32>> held_;
    bool ready_ = false;
    bool failed_ = false;
};

// Work queued on the test's main loop, as the desktop's post does.
bool post(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Queuing never fails here, so the result is always true.
    return true;
}

// Drives the default context without blocking until done() holds, checking before every iteration;
// it returns false after ten seconds.
bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
        // The short sleep gives the server thread and the bus time to deliver, instead of
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The same call notification each time, under a different identifier; the tests expect its fourth
// string back as the category hint, and sixty seconds back as a 60000 ms expiry.
platform::NotificationRequest call_request(const std::string& identifier) {
    return {identifier,
            "Tarnwick",
            "Incoming call. Open Tarnwick to respond.",
            "tarnwick-comms-incoming",
            "tarnwick-open-comms",
            "Open Tarnwick",
            std::chrono::seconds(60)};
}

// A session bus of the test's own that starts no service: on the shared one, an installed
// notification daemon would be started by the first question and answer it.
class BusWithoutServices {
public:
    // Every failure below returns early, which leaves the address empty; SetUp treats an empty
    // address as failing to start the bus.
    BusWithoutServices() {
        folder_ = OwnedText::adopt(g_dir_make_tmp("tarnwick-bus-XXXXXX", nullptr));
        if (!folder_) return;
        config_ = OwnedText::adopt(g_build_filename(folder_.get(), "bus.conf", nullptr));
        const std::string text = std::string("<busconfig><type>session</type><listen>unix:tmpdir=") + g_get_tmp_dir() +
                                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        if (g_file_set_contents(config_.get(), text.c_str(), -1, nullptr) == FALSE) return;
        const std::string config_arg = std::string("--config-file=") + config_.get();
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),  // NOLINT
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
        gint out = -1;
        // The daemon binary is found on PATH; because it is not reaped automatically, the
        // destructor can kill and wait for it.
        if (g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                     nullptr, &pid_, nullptr, &out, nullptr, nullptr) == FALSE) {
            return;
        }
        // The daemon prints its address once it listens.
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out);
        address_ = line;
    }
    ~BusWithoutServices() {
        // --nofork keeps pid_ as the daemon itself, so SIGTERM stops the bus and waitpid reaps it.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            (void)::waitpid(pid_, nullptr, 0);
            g_spawn_close_pid(pid_);
        }
        if (config_) (void)g_remove(config_.get());
        if (folder_) (void)g_rmdir(folder_.get());
    }
    BusWithoutServices(const BusWithoutServices&) = delete;
    BusWithoutServices& operator=(const BusWithoutServices&) = delete;

    [[nodiscard]] const std::string& address() const { return address_; }

private:
    OwnedText folder_;
    OwnedText config_;
    GPid pid_ = 0;
    std::string address_;
};

// Whether the process's session bus could answer for the notification service: someone owns the
// name or the bus would start someone.
bool notification_service_reachable() {
    // g_bus_get_sync returns the process's shared session connection, which stays on whichever bus
    // it first connected to.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool reachable = false;
    // ListNames covers a service already running and ListActivatableNames one the bus could start;
    // a failed query is skipped.
    for (const char* method : {"ListNames", "ListActivatableNames"}) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr) continue;
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_loop(names, "&s", &name)) {
            if (std::string(name) == kBusName) reachable = true;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return reachable;
}

class DbusNotificationCenterTest : public ::testing::Test {
protected:
    // Every test talks over a bus of its own: on the shared one an installed notification daemon,
    // started by an earlier test's question, would hold the service name and answer instead.
    void SetUp() override {
        // Without any session bus in the environment the test is skipped.
        if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
        ASSERT_FALSE(bus_.address().empty()) << "could not start a bus of the test's own";
        // Read when the process first connects to its session bus.
        previous_ = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), TRUE);
        // If the process's shared connection was made earlier, it still points at the old bus, and
        // results could come from a real daemon, so the test is skipped.
        if (notification_service_reachable()) {
            GTEST_SKIP() << "this process was already connected to a session bus that can start a notification server";
        }
        // The test thread acquires the default main context, as the desktop's main thread does;
        // post and pump_until both work on that context.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        // Created only after the variable is changed, so the centre's connection goes to the
        // test's bus.
        center = DbusNotificationCenter::create("tarnwick-backend-test", &post);
    }
    void TearDown() override {
        if (!previous_.empty()) g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), TRUE);
    }
    // Asks for the authorisation status and pumps until it arrives, failing the test if the answer
    // came synchronously inside the call.
    bool authorized() {
        std::optional<bool> answer;
        center->authorization_status([&answer](bool value) { answer = value; });
        EXPECT_FALSE(answer) << "answered inside the question";
        EXPECT_TRUE(pump_until([&]() { return answer.has_value(); }));
        return answer.value_or(false);
    }
    std::shared_ptr<DbusNotificationCenter> center;
    BusWithoutServices bus_;
    std::string previous_;
};

TEST_F(DbusNotificationCenterTest, PostsWithdrawsAndReportsTheActionOfACallNotification) {
    StandInServer server;
    ASSERT_TRUE(server.ready()) << "could not own the notification service name";
    EXPECT_TRUE(authorized());

    std::vector<std::pair<std::string, std::string>> responses;
    center->set_response_handler([&responses](const std::string& action, const std::string& identifier) {
        responses.emplace_back(action, identifier);
    });
    std::optional<std::optional<std::string>> done;
    center->add(call_request("tarnwick-comms-incoming-a"), [&done](std::optional<std::string> error) { done = error; });
    ASSERT_TRUE(pump_until([&]() { return done.has_value(); }));
    EXPECT_FALSE(*done) << **done;
    auto notified = server.notified();
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].summary, "Tarnwick");
    EXPECT_EQ(notified[0].body, "Incoming call. Open Tarnwick to respond.");
    // Actions arrive as key and label pairs: the request's own action, then "default" with an
    // empty label.
    EXPECT_EQ(notified[0].actions, (std::vector<std::string>{"tarnwick-open-comms", "Open Tarnwick", "default", ""}));
    // The sound name is not among the request's fields.
    EXPECT_EQ(notified[0].sound, "phone-incoming-call");
    EXPECT_EQ(notified[0].category, "tarnwick-comms-incoming");
    EXPECT_EQ(notified[0].expire_timeout, 60000);

    center->remove("tarnwick-comms-incoming-a");
    // The close has to name the id the server issued for this notification.
    ASSERT_TRUE(pump_until([&]() { return server.closed().size() == 1; }));
    EXPECT_EQ(server.closed()[0], notified[0].id);
    center->remove("tarnwick-comms-incoming-a");  // already withdrawn: harmless

    done.reset();
    center->add(call_request("tarnwick-comms-incoming-b"), [&done](std::optional<std::string> error) { done = error; });
    ASSERT_TRUE(pump_until([&]() { return done.has_value(); }));
    // The second Notify to this server is given id 2, so this click has to map back to identifier
    // "b".
    server.invoke(2, "tarnwick-open-comms");
    ASSERT_TRUE(pump_until([&]() { return !responses.empty(); }));
    EXPECT_EQ(responses[0], (std::pair<std::string, std::string>{"tarnwick-open-comms", "tarnwick-comms-incoming-b"}));
}

// No stand-in server on the test's bus: nobody answers for notifications.
using DbusNotificationWithoutServerTest = DbusNotificationCenterTest;

TEST_F(DbusNotificationWithoutServerTest, NoServerMeansNotAuthorised) {
    EXPECT_FALSE(authorized());
    std::optional<bool> granted;
    center->request_authorization([&granted](bool value, std::optional<std::string>) { granted = value; });
    ASSERT_TRUE(pump_until([&]() { return granted.has_value(); }));
    EXPECT_FALSE(*granted);
}

TEST_F(DbusNotificationCenterTest, AHungServiceHoldsNothingUpAndItsLateNotificationIsClosed) {
    StandInServer hung(false);
    ASSERT_TRUE(hung.ready()) << "could not own the notification service name";
    EXPECT_TRUE(authorized());

    std::optional<std::optional<std::string>> done;
    const auto start = std::chrono::steady_clock::now();
    center->add(call_request("tarnwick-comms-incoming-a"), [&done](std::optional<std::string> error) { done = error; });
    // add() has to return at once even though the server will not answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "posting waited for the service";
    ASSERT_TRUE(pump_until([&]() { return hung.notified().size() == 1; }));
    // The call ends while the service still owes the notification's number.
    center->remove("tarnwick-comms-incoming-a");
    EXPECT_FALSE(done);
    EXPECT_TRUE(hung.closed().empty());

    hung.release();
    // Once the id finally arrives, the add completes without an error and that id is closed
    // straight away, even though the notification was already removed.
    ASSERT_TRUE(pump_until([&]() { return done.has_value() && hung.closed().size() == 1; }));
    EXPECT_FALSE(*done);
    EXPECT_EQ(hung.closed()[0], hung.notified()[0].id);
}

TEST_F(DbusNotificationCenterTest, FollowsTheServiceAndNeverClosesANumberASuccessorGaveAway) {
    std::vector<bool> availability;
    center->set_availability_handler([&availability](bool available) { availability.push_back(available); });
    std::vector<std::string> responses;
    center->set_response_handler(
        [&responses](const std::string& action, const std::string&) { responses.push_back(action); });
    // Nobody owns the name and the bus can start nobody.
    EXPECT_FALSE(authorized());
    const auto told = [&availability](bool value) { return !availability.empty() && availability.back() == value; };
    // Starting with no owner and nothing the bus could start, the centre has already reported
    // itself unavailable.
    ASSERT_TRUE(told(false));

    auto post_and_wait = [this](const std::string& identifier) {
        std::optional<std::optional<std::string>> done;
        center->add(call_request(identifier), [&done](std::optional<std::string> error) { done = error; });
        EXPECT_TRUE(pump_until([&]() { return done.has_value(); }));
        return done.value_or("no answer");
    };
    {
        // The service starts after the shell.
        StandInServer first;
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(pump_until([&]() { return told(true); }));
        EXPECT_EQ(post_and_wait("tarnwick-comms-incoming-a"), std::nullopt);
        ASSERT_EQ(first.notified().size(), 1u);
    }
    ASSERT_TRUE(pump_until([&]() { return told(false); })) << "the service's end was not seen";

    // Its successor numbers another application's notification as the first one was numbered.
    StandInServer second;
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(pump_until([&]() { return told(true); }));
    // A click on the successor's id 1 and the removal of "a" must both be ignored, because that id
    // belongs to the earlier service.
    second.invoke(1, "tarnwick-open-comms");
    center->remove("tarnwick-comms-incoming-a");
    // A later notification to the same server: anything sent to it before has arrived by then.
    EXPECT_EQ(post_and_wait("tarnwick-comms-incoming-b"), std::nullopt);
    EXPECT_TRUE(second.closed().empty()) << "closed a notification of the successor";
    EXPECT_TRUE(responses.empty()) << "took another application's notification for ours";
    // One report for each change: unavailable at first, the first server, its end, then its
    // successor.
    EXPECT_EQ(availability, (std::vector<bool>{false, true, false, true}));
}

}  // namespace
}  // namespace tarnwick::gtk
