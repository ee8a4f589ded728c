// The status-bar icon against a StatusNotifier watcher of our own on the session bus, the way a
// desktop's tray host meets it. The watcher runs on a thread with its own main context, so the
// shell's blocking host query on the main thread can be answered.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtk/main_loop.hpp"
#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/tray_indicator.hpp"

#include <libdbusmenu-glib/menuitem.h>

namespace tarnwick::gtk {
namespace {

using platform::StatusMenuItem;
using testing::spin_until;
using testing::start_gtk;

// The introspection data for the watcher's single interface, which is why run() registers
// info->interfaces[0].
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A watcher that says a host is registered (or not) and counts the items that register.
class Watcher {
public:
    // The constructor blocks until ready_ is set. That happens when the name is acquired, when it
    // is lost, or when there is no bus, so the constructor always returns, and owned() tells which
    // case happened.
    explicit Watcher(bool host) : host_(host) {
        thread_ = std::thread([this] { run(); });
        while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // loop_ is written before ready_ is stored, and the constructor waited on ready_, so the loop
    // is visible here. Joining waits for run() to unregister and clean up.
    ~Watcher() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    [[nodiscard]] int items() const { return items_.load(); }
    [[nodiscard]] bool owned() const { return owned_.load(); }

private:
    // Only item registrations are counted. Every method returns an empty reply, so the caller's
    // call completes either way.
    static void on_call(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                        const gchar* /*iface*/, const gchar* method, GVariant* /*params*/,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) self->items_.fetch_add(1);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    // Apart from the host flag and protocol version 0, every property, i.e.
    // RegisteredStatusNotifierItems, answers as an empty string array.
    static GVariant* on_get(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                            const gchar* /*iface*/, const gchar* name, GError** /*error*/, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host_);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }
    static void on_acquired(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        // owned_ is stored before ready_, so once the constructor sees ready_ it also sees owned_
        // true.
        self->owned_.store(true);
        self->ready_.store(true);
    }
    static void on_lost(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer data) {
        // Only ready_ is set, so owned() stays false, for instance when another watcher already
        // holds the name.
        static_cast<Watcher*>(data)->ready_.store(true);
    }

    void run() {
        GMainContext* context = g_main_context_new();
        // A context of its own, pushed as this thread's default, makes the connection's callbacks
        // dispatch on this thread. That way they are answered while the main thread blocks in the
        // shell's host query.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // The address is null when no session bus can be found. The connection is then null and
        // the else branch below unblocks the constructor.
        OwnedText address = OwnedText::adopt(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // A connection of its own, not the process's shared one, so the watcher is a separate peer
        // on the bus from the icon it serves.
        auto bus = Owned<GDBusConnection>::adopt(
            address ? g_dbus_connection_new_for_address_sync(
                          address.get(),
                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr);
        guint owner = 0;
        guint object = 0;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        if (bus && info != nullptr) {
            // The registration keeps a pointer to the vtable, so it is static to outlive this
            // call. No set_property handler is needed because every property is read-only.
            static const GDBusInterfaceVTable vtable{&on_call, &on_get, nullptr, {}};
            object = g_dbus_connection_register_object(bus.get(), "/StatusNotifierWatcher", info->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
            owner = g_bus_own_name_on_connection(bus.get(), "org.kde.StatusNotifierWatcher",
                                                 G_BUS_NAME_OWNER_FLAGS_NONE, &on_acquired, &on_lost, this, nullptr);
            // The loop runs until the destructor quits it. The name is then given up and the
            // object unregistered while the connection still exists.
            g_main_loop_run(loop_);
            g_bus_unown_name(owner);
            g_dbus_connection_unregister_object(bus.get(), object);
        } else {
            // Without a bus the constructor is released with owned_ still false, so the tests'
            // owned() assertions fail instead of hanging.
            ready_.store(true);
        }
        if (info != nullptr) g_dbus_node_info_unref(info);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Fixed at construction; on_get reports it as IsStatusNotifierHostRegistered.
    bool host_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<bool> owned_{false};
    std::atomic<int> items_{0};
};

// The menu has three entries: an item with an accelerator, a separator, and a check item whose
// state is the argument. This covers each kind the tray turns into a dbusmenu item.
std::vector<StatusMenuItem> sample_menu(bool checked) {
    return {{StatusMenuItem::Kind::item, "tray-open", "Open Tarnwick App", "CmdOrCtrl+O", false},
            {StatusMenuItem::Kind::separator, "", "", "", false},
            {StatusMenuItem::Kind::check, "tray-keep-running", "Keep Running When Window Closes", "", checked}};
}

// The children are copied into a vector so the tests can index them and compare the count.
std::vector<DbusmenuMenuitem*> children(DbusmenuMenuitem* root) {
    std::vector<DbusmenuMenuitem*> out;
    for (GList* l = dbusmenu_menuitem_get_children(root); l != nullptr; l = l->next) {
        out.push_back(static_cast<DbusmenuMenuitem*>(l->data));
    }
    return out;
}

// An absent property reads as an empty string, so it compares equal to "" instead of crashing the
// comparison.
std::string text(DbusmenuMenuitem* item, const char* name) {
    const gchar* value = dbusmenu_menuitem_property_get(item, name);
    return value != nullptr ? value : "";
}

// What a host sends when the user chooses an item.
void click(DbusmenuMenuitem* item) {
    // A host's activation: the event name, an int32 0 as its data, and timestamp 0.
    dbusmenu_menuitem_handle_event(item, DBUSMENU_MENUITEM_EVENT_ACTIVATED, g_variant_new_int32(0), 0);
}

// The same icon is asked three times: with no watcher, with a watcher that reports no host, and
// with one that reports a host. The inner block destroys the first watcher so that its name is
// free for the second.
TEST(GtkTray, HostPresenceFollowsTheWatcher) {
    ASSERT_TRUE(start_gtk());
    TrayIndicator icon("tarnwick", "");
    EXPECT_FALSE(icon.host_present()) << "no watcher on the bus";
    {
        Watcher watcher(false);
        ASSERT_TRUE(watcher.owned());
        EXPECT_FALSE(icon.host_present()) << "a watcher without a host shows nothing";
    }
    Watcher watcher(true);
    ASSERT_TRUE(watcher.owned());
    EXPECT_TRUE(icon.host_present());
}

// A menu cannot be set before install. After install, setting a menu updates the check state
// without reporting a choice. Each activated item reports its id in click order, and a second
// install is refused.
TEST(GtkTray, RegistersWithTheWatcherAndReportsOnlyChosenItems) {
    ASSERT_TRUE(start_gtk());
    Watcher watcher(true);
    ASSERT_TRUE(watcher.owned());
    std::vector<std::string> chosen;
    TrayIndicator icon("tarnwick", "");
    EXPECT_FALSE(icon.set_menu(sample_menu(true)).has_value()) << "no menu before install";
    ASSERT_TRUE(icon.install("tarnwick", "Tarnwick App", sample_menu(true),
                             [&chosen](const std::string& id) { chosen.push_back(id); })
                    .has_value());
    // Registration goes over the bus to the watcher's thread, so the loop is spun until the count
    // rises.
    EXPECT_TRUE(spin_until([&] { return watcher.items() > 0; })) << "the item never registered";
    EXPECT_TRUE(chosen.empty()) << "setting a check state is not a choice";

    auto items = children(icon.menu_for_testing());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(text(items[0], DBUSMENU_MENUITEM_PROP_LABEL), "Open Tarnwick App");
    EXPECT_EQ(text(items[1], DBUSMENU_MENUITEM_PROP_TYPE), "separator");
    EXPECT_EQ(text(items[2], DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE), DBUSMENU_MENUITEM_TOGGLE_CHECK);
    EXPECT_EQ(dbusmenu_menuitem_property_get_int(items[2], DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
              DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
    // The host shows the accelerator beside the item.
    GVariant* shortcut = dbusmenu_menuitem_property_get_variant(items[0], DBUSMENU_MENUITEM_PROP_SHORTCUT);
    ASSERT_NE(shortcut, nullptr);
    auto printed = OwnedText::adopt(g_variant_print(shortcut, FALSE));
    // The accelerator "CmdOrCtrl+O" reaches the host as one key combination, Control and a
    // lowercase o.
    EXPECT_STREQ(printed.get(), "[['Control', 'o']]");
    click(items[2]);
    click(items[0]);
    EXPECT_EQ(chosen, (std::vector<std::string>{"tray-keep-running", "tray-open"}));

    // Only the toggle state changes with the new menu. The count check below shows that the update
    // reported no choice.
    ASSERT_TRUE(icon.set_menu(sample_menu(false)).has_value());
    items = children(icon.menu_for_testing());
    EXPECT_EQ(dbusmenu_menuitem_property_get_int(items[2], DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
              DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_FALSE(icon.install("tarnwick", "again", {}, nullptr).has_value());
}

// Modifiers are mapped as CmdOrCtrl to Control, and key names are lowercased, as with Equal to
// equal. An empty accelerator, or one with a modifier the mapping does not know such as Hyper,
// gives no shortcut at all.
TEST(GtkTray, AcceleratorsBecomeTheShortcutsAHostShows) {
    ASSERT_TRUE(start_gtk());
    using Keys = std::vector<std::string>;
    EXPECT_EQ(dbusmenu_shortcut("CmdOrCtrl+O"), (Keys{"Control", "o"}));
    EXPECT_EQ(dbusmenu_shortcut("CmdOrCtrl+Shift+Equal"), (Keys{"Control", "Shift", "equal"}));
    EXPECT_EQ(dbusmenu_shortcut("Alt+1"), (Keys{"Alt", "1"}));
    EXPECT_TRUE(dbusmenu_shortcut("").empty());
    EXPECT_TRUE(dbusmenu_shortcut("Hyper+Q").empty());
}

}  // namespace
}  // namespace tarnwick::gtk
