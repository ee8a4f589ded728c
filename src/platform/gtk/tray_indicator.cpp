/*
 * Publishes a tray icon on the session bus. install connects to the bus, builds the menu tree
 * through set_menu, exports the item object whose properties property() answers, and asks for a
 * per-process bus name. Once that name is acquired, a watch on the watcher's name sends
 * RegisterStatusNotifierItem each time a watcher appears, making at most 40 calls 250 ms apart
 * when a call fails. Menu choices reach the caller through the shared Dispatch, which item
 * handlers and pending registrations hold only weakly, so resetting it in the destructor silences
 * every late callback.
 */
#include "platform/gtk/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/gtk/accelerator.hpp"

namespace tarnwick::gtk {

// Held strongly only by the icon, and weakly by each ItemData and Registration; owner lets a
// registration on its way reach the icon's bus and bus name.
struct TrayIndicator::Dispatch {
    std::function<void(const std::string& id)> activated;
    TrayIndicator* owner = nullptr;  // for the bus's late answers; the icon resets this struct first
};

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The item's side of the StatusNotifierItem protocol, as hosts read it.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// What one menu item's "item-activated" handler needs; freed with the handler.
struct ItemData {
    std::weak_ptr<TrayIndicator::Dispatch> dispatch;
    std::string id;
};

// The lock fails once the destructor has reset dispatch_, so a click that arrives after the icon
// is gone does nothing; an empty activated function is skipped too.
void on_item_activated(DbusmenuMenuitem* /*item*/, guint /*timestamp*/, gpointer data) {
    const auto* item = static_cast<const ItemData*>(data);
    if (const auto dispatch = item->dispatch.lock(); dispatch && dispatch->activated) dispatch->activated(item->id);
}

// Given to g_signal_connect_data as the destroy notify, so each ItemData is freed when its handler
// goes, with the item at the latest.
void free_item_data(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemData*>(data); }

// Returns a new item whose single reference the caller owns. A separator gets only its type; any
// other kind gets a label, a check toggle and state for the check kind, and a shortcut when the
// accelerator converts, e.g. "CmdOrCtrl+Q" gives the keys {"Control", "q"}.
DbusmenuMenuitem* make_item(const platform::StatusMenuItem& entry) {
    using Kind = platform::StatusMenuItem::Kind;
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == Kind::separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        return item;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    if (entry.kind == Kind::check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    if (const auto keys = dbusmenu_shortcut(entry.accelerator); !keys.empty()) {
        // The shortcut property is a list of key combinations, each a list of key names; exactly
        // one combination is built here.
        GVariantBuilder combination;
        g_variant_builder_init(&combination, G_VARIANT_TYPE("as"));
        for (const auto& key : keys) g_variant_builder_add(&combination, "s", key.c_str());
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("aas"));
        g_variant_builder_add_value(&shortcuts, g_variant_builder_end(&combination));
        dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                               g_variant_builder_end(&shortcuts));
    }
    return item;
}

}  // namespace

struct TrayIndicator::Callbacks {
    static void method(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                       const gchar* /*interface*/, const gchar* /*method*/, GVariant* /*params*/,
                       GDBusMethodInvocation* invocation, gpointer /*data*/) {
        // The item says it is a menu, so hosts show the menu on a click; a host that calls
        // Activate or ContextMenu anyway gets an answer and nothing happens behind its back.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // data is the icon that install passed to g_dbus_connection_register_object.
    static GVariant* get(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                         const gchar* /*interface*/, const gchar* name, GError** /*error*/, gpointer data) {
        return static_cast<const TrayIndicator*>(data)->property(name);
    }

    // The guard keeps a single watch if the name is acquired again; the watch lasts until the
    // destructor.
    static void name_acquired(GDBusConnection* bus, const gchar* /*name*/, gpointer data) {
        auto* self = static_cast<TrayIndicator*>(data);
        if (self->watcher_watch_ != 0) return;
        // Registered each time a watcher appears: a tray host that starts late, or restarts,
        // learns of the item from its new watcher.
        self->watcher_watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                              &watcher_appeared, nullptr, self, nullptr);
    }

    // GIO calls this when the watch first finds a watcher present and again each time one
    // reappears, so each watcher is asked to register the item.
    static void watcher_appeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/,
                                 gpointer data) {
        static_cast<TrayIndicator*>(data)->register_with_watcher();
    }

    static void send_registration(const std::weak_ptr<Dispatch>& dispatch, int tries_left);
    static void registered(GObject* bus, GAsyncResult* result, gpointer data);
    static gboolean retry_registration(gpointer data);
};

// dispatch_ exists from construction so that set_menu's handlers always have something to hold
// weakly.
TrayIndicator::TrayIndicator(std::string icon_name, std::string icon_theme_path)
    : icon_name_(std::move(icon_name)),
      icon_theme_path_(std::move(icon_theme_path)),
      dispatch_(std::make_shared<Dispatch>()) {
    dispatch_->owner = this;
}

// Resetting dispatch_ first makes every weak holder, such as a pending registration or a queued
// retry, find nothing. The teardown then runs in order: the watcher watch goes, then the bus name,
// then the exported object.
TrayIndicator::~TrayIndicator() {
    dispatch_.reset();
    if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
    if (name_id_ != 0) g_bus_unown_name(name_id_);
    if (object_id_ != 0 && bus_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
    // The menu and its server go with their owners, after the bus no longer calls us.
}

// The id, tooltip and activated are stored before the bus check, so they are kept even without a
// bus. In that case server_ stays null: install returns success, set_menu fails, and install may
// be called again.
Result<void> TrayIndicator::install(const std::string& icon_id, const std::string& tooltip,
                                    const std::vector<platform::StatusMenuItem>& menu,
                                    std::function<void(const std::string& id)> activated) {
    assert_main_thread();
    // server_ is what marks an installed icon; a failure after it is set still counts as
    // installed.
    if (server_) return fail("The status-bar icon is already installed.");
    OwnedError error;
    bus_ = Owned<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    icon_id_ = icon_id;
    tooltip_ = tooltip;
    dispatch_->activated = std::move(activated);
    if (!bus_) {
        // Without a session bus (a start over ssh, a broken login) no host can ever show the
        // icon: the shell runs as on a desktop without a tray host (host_present() is false).
        std::fprintf(stderr, "tarnwick: the status-bar icon is off (no session bus).\n");
        return {};
    }

    // server_ must be set before set_menu, which refuses to run without it.
    server_ = Owned<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
    if (auto built = set_menu(menu); !built) return built;

    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    if (info == nullptr) return fail("The status-bar icon could not be created.");
    // Static because GDBus keeps a pointer to the table for as long as the object is registered.
    // No set_property handler is given, since every property is read-only.
    static const GDBusInterfaceVTable vtable{&Callbacks::method, &Callbacks::get, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, info->interfaces[0], &vtable, this, nullptr,
                                                   error.out());
    // The registration keeps its own reference to the interface info, so the parsed node can go.
    g_dbus_node_info_unref(info);
    if (object_id_ == 0) return fail("The status-bar icon could not be created.");

    // The name the protocol suggests: one item of this process.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // name_acquired starts the watcher watch; there is no handler for losing the name.
    name_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            &Callbacks::name_acquired, nullptr, this, nullptr);
    return {};
}

// Builds a whole new tree on each call rather than editing the old one. Each non-separator item
// gets a handler with its own ItemData holding a copy of its id. An empty menu gives a root with
// no children.
Result<void> TrayIndicator::set_menu(const std::vector<platform::StatusMenuItem>& menu) {
    assert_main_thread();
    if (!server_) return fail("The status-bar icon is not installed.");
    auto fresh = Owned<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    for (const auto& entry : menu) {
        DbusmenuMenuitem* item = make_item(entry);
        if (entry.kind != platform::StatusMenuItem::Kind::separator) {
            g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                  reinterpret_cast<GCallback>(&on_item_activated), new ItemData{dispatch_, entry.id},
                                  &free_item_data, static_cast<GConnectFlags>(0));
        }
        dbusmenu_menuitem_child_append(fresh.get(), item);
        // child_append took its own reference, so the one from make_item is dropped.
        g_object_unref(item);  // the parent holds it
    }
    // The host is told the layout changed and reads the new one; the old tree goes.
    dbusmenu_server_set_root(server_.get(), fresh.get());
    // The previous root, if any, is released here, after the server has switched to the new tree.
    root_ = std::move(fresh);
    return {};
}

// Returns a new variant for each property named in kItemXml and null for any other name. The
// pixmap lists are always empty, so hosts draw the icon from IconName and IconThemePath.
GVariant* TrayIndicator::property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(icon_id_.c_str());
    if (name == "Title") return g_variant_new_string(tooltip_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(icon_name_.c_str());
    if (name == "IconThemePath") return g_variant_new_string(icon_theme_path_.c_str());
    if (name == "IconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
    if (name == "ToolTip") {
        // The ToolTip uses the icon name as its icon, the tooltip text as its title and an empty
        // body; "@" takes the ready pixmap array variant as it is.
        return g_variant_new("(s@a(iiay)ss)", icon_name_.c_str(),
                             g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), tooltip_.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
}

namespace {

// A registration on its way: where its answer goes, and how many tries are left.
struct Registration {
    // Allocated for each call; it is owned by the pending call, then by a retry timer, and freed
    // by whichever of them runs last.
    std::weak_ptr<TrayIndicator::Dispatch> dispatch;
    // The number of sends still allowed after the one this record belongs to.
    int tries_left = 0;
};

// 40 calls 250 ms apart give a watcher about ten seconds to start answering.
constexpr int kRegistrationTries = 40;
constexpr guint kRegistrationRetryMs = 250;

}  // namespace

// Each watcher that appears starts with a fresh count of tries.
void TrayIndicator::register_with_watcher() { Callbacks::send_registration(dispatch_, kRegistrationTries); }

// Gives up without a word once the icon is gone or has no bus. NO_AUTO_START keeps the bus from
// starting a watcher just to answer this call.
void TrayIndicator::Callbacks::send_registration(const std::weak_ptr<Dispatch>& dispatch, int tries_left) {
    const auto live = dispatch.lock();
    if (!live || live->owner == nullptr || !live->owner->bus_) return;
    TrayIndicator& self = *live->owner;
    g_dbus_connection_call(self.bus_.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self.bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           nullptr, &registered, new Registration{dispatch, tries_left - 1});
}

void TrayIndicator::Callbacks::registered(GObject* bus, GAsyncResult* result, gpointer data) {
    // Taking ownership at once frees the record on every return; it is released only when handed
    // on to the timer.
    std::unique_ptr<Registration> registration(static_cast<Registration*>(data));
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_finish(as<GDBusConnection>(bus), result, error.out()));
    // Stops on success, or when the count is spent: the first call holds 39 and the call that
    // holds 0 is the last one sent.
    if (reply || registration->tries_left <= 0) return;
    // A watcher may own its name a moment before it answers on it: ask again shortly, while it
    // is there (a watcher that goes away is asked again when the next one appears).
    g_timeout_add(kRegistrationRetryMs, &retry_registration, registration.release());
}

// Runs once (G_SOURCE_REMOVE). The record is freed here because send_registration makes a new one
// for its own call.
gboolean TrayIndicator::Callbacks::retry_registration(gpointer data) {
    std::unique_ptr<Registration> registration(static_cast<Registration*>(data));
    send_registration(registration->dispatch, registration->tries_left);
    return G_SOURCE_REMOVE;
}

// Fetches the session bus again instead of using bus_, so the answer holds before install and
// after an install that found no bus.
bool TrayIndicator::host_present() const {
    OwnedError error;
    auto bus = Owned<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    return bus && status_notifier_host_present(bus.get());
}

// A blocking call that can stall the caller for up to timeout_ms. It reads the watcher's property
// through org.freedesktop.DBus.Properties.Get, and a reply that is not "(v)" counts as an error.
bool status_notifier_host_present(GDBusConnection* session_bus, int timeout_ms) {
    if (session_bus == nullptr) return false;
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_sync(
        session_bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, error.out()));
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    auto value = Owned<GVariant>::adopt(boxed);
    // A value that is not a boolean counts as no host.
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

// The modifiers always come in the order Control, Alt, Shift, Super, whatever their order in the
// text, followed by GDK's name for the key. Other modifiers are dropped.
std::vector<std::string> dbusmenu_shortcut(const std::string& accelerator) {
    const auto gtk_text = gtk_accelerator(accelerator);
    if (!gtk_text) return {};
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(gtk_text->c_str(), &key, &modifiers);
    const gchar* key_name = gdk_keyval_name(key);
    // A key of 0 means GTK could not parse the text, so there is no shortcut.
    if (key == 0 || key_name == nullptr) return {};
    std::vector<std::string> keys;
    if ((modifiers & GDK_CONTROL_MASK) != 0) keys.emplace_back("Control");
    if ((modifiers & GDK_MOD1_MASK) != 0) keys.emplace_back("Alt");
    if ((modifiers & GDK_SHIFT_MASK) != 0) keys.emplace_back("Shift");
    if ((modifiers & GDK_SUPER_MASK) != 0) keys.emplace_back("Super");
    keys.emplace_back(key_name);
    return keys;
}

}  // namespace tarnwick::gtk
