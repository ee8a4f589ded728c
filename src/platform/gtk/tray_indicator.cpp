#include "platform/gtk/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

struct TrayIndicator::Dispatch {
    std::function<void(const std::string& id)> activated;
};

namespace {

// What one menu item's "activate" handler needs; freed with the item.
struct ItemData {
    std::weak_ptr<TrayIndicator::Dispatch> dispatch;
    std::string id;
};

void on_activate(GtkMenuItem* /*item*/, gpointer data) {
    const auto* item = static_cast<const ItemData*>(data);
    if (const auto dispatch = item->dispatch.lock(); dispatch && dispatch->activated) dispatch->activated(item->id);
}

void free_item_data(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemData*>(data); }

GtkWidget* make_item(const platform::StatusMenuItem& entry) {
    using Kind = platform::StatusMenuItem::Kind;
    if (entry.kind == Kind::separator) return gtk_separator_menu_item_new();
    if (entry.kind == Kind::check) {
        GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Before any handler is connected: GTK 3 emits "activate" from set_active, which would
        // otherwise read as the user choosing the item.
        gtk_check_menu_item_set_active(as<GtkCheckMenuItem>(item), entry.checked ? TRUE : FALSE);
        return item;
    }
    return gtk_menu_item_new_with_label(entry.text.c_str());
}

}  // namespace

TrayIndicator::TrayIndicator(std::string icon_name, std::string icon_theme_path)
    : icon_name_(std::move(icon_name)),
      icon_theme_path_(std::move(icon_theme_path)),
      dispatch_(std::make_shared<Dispatch>()) {}

TrayIndicator::~TrayIndicator() {
    dispatch_.reset();
    if (indicator_ != nullptr) g_object_unref(indicator_);
}

Result<void> TrayIndicator::install(const std::string& icon_id, const std::string& tooltip,
                                    const std::vector<platform::StatusMenuItem>& menu,
                                    std::function<void(const std::string& id)> activated) {
    assert_main_thread("TrayIndicator::install");
    if (indicator_ != nullptr) return fail("The status-bar icon is already installed.");
    indicator_ = app_indicator_new(icon_id.c_str(), icon_name_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return fail("The status-bar icon could not be created.");
    if (!icon_theme_path_.empty()) app_indicator_set_icon_theme_path(indicator_, icon_theme_path_.c_str());
    app_indicator_set_icon_full(indicator_, icon_name_.c_str(), tooltip.c_str());
    app_indicator_set_title(indicator_, tooltip.c_str());
    dispatch_->activated = std::move(activated);
    if (auto built = set_menu(menu); !built) return built;
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

Result<void> TrayIndicator::set_menu(const std::vector<platform::StatusMenuItem>& menu) {
    assert_main_thread("TrayIndicator::set_menu");
    if (indicator_ == nullptr) return fail("The status-bar icon is not installed.");
    GtkWidget* fresh = gtk_menu_new();
    for (const auto& entry : menu) {
        GtkWidget* item = make_item(entry);
        if (entry.kind != platform::StatusMenuItem::Kind::separator) {
            g_signal_connect_data(item, "activate", reinterpret_cast<GCallback>(&on_activate),
                                  new ItemData{dispatch_, entry.id}, &free_item_data, static_cast<GConnectFlags>(0));
        }
        gtk_widget_show(item);
        gtk_menu_shell_append(as<GtkMenuShell>(fresh), item);
    }
    // The indicator takes the (floating) menu and drops the one it held.
    app_indicator_set_menu(indicator_, as<GtkMenu>(fresh));
    menu_ = as<GtkMenu>(fresh);
    return {};
}

bool TrayIndicator::host_present() const {
    OwnedError error;
    auto bus = Owned<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    return bus && status_notifier_host_present(bus.get());
}

bool status_notifier_host_present(GDBusConnection* session_bus, int timeout_ms) {
    if (session_bus == nullptr) return false;
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_sync(
        session_bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, error.out()));
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    auto value = Owned<GVariant>::adopt(boxed);
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

}  // namespace tarnwick::gtk
