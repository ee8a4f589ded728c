#include "platform/gtk/app_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/gtk/accelerator.hpp"

namespace tarnwick::gtk {

namespace {

using platform::MenuItem;
using platform::MenuRole;

// Standard items live under this prefix; item ids may not contain a point, so no id can
// collide with one of them.
constexpr std::string_view kStandardPrefix = "standard.";

struct RoleName {
    MenuRole role;
    const char* action;
    const char* title;
    // The key GTK desktops use for the item, if they have one (GNOME's editing keys, F11 for
    // full screen); none for the window-manager matters such as minimising.
    const char* accelerator;
    // Editing keys belong to the page first (see EditingKeys).
    bool editing;
};

constexpr RoleName kRoles[] = {
    {MenuRole::about, "about", "About", nullptr, false},
    {MenuRole::undo, "undo", "Undo", "<Primary>z", true},
    {MenuRole::redo, "redo", "Redo", "<Primary><Shift>z", true},
    {MenuRole::cut, "cut", "Cut", "<Primary>x", true},
    {MenuRole::copy, "copy", "Copy", "<Primary>c", true},
    {MenuRole::paste, "paste", "Paste", "<Primary>v", true},
    {MenuRole::select_all, "select-all", "Select All", "<Primary>a", true},
    {MenuRole::minimize, "minimize", "Minimize", nullptr, false},
    {MenuRole::zoom, "zoom", "Zoom", nullptr, false},
    {MenuRole::full_screen, "full-screen", "Full Screen", "F11", false},
    {MenuRole::bring_all_to_front, "bring-all-to-front", "Bring All to Front", nullptr, false},
};

const RoleName* role_name(MenuRole role) {
    const auto* found =
        std::find_if(std::begin(kRoles), std::end(kRoles), [role](const auto& r) { return r.role == role; });
    return found == std::end(kRoles) ? nullptr : found;
}

// What one normal item's action calls. The handler is shared by all of one bar's actions and
// outlives a replacement of the bar while it runs.
struct ItemTarget {
    std::shared_ptr<const std::function<void(const std::string&)>> handler;
    std::string id;
};

struct StandardTarget {
    GtkApplication* app;  // the application outlives its actions
    MenuRole role;
    std::string about_name;
    std::string about_version;
};

void activate_item(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    const auto* target = static_cast<const ItemTarget*>(data);
    const auto handler = target->handler;  // the handler may replace the bar, and this target with it
    const std::string id = target->id;
    if (handler && *handler) (*handler)(id);
}

void delete_item_target(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemTarget*>(data); }
void delete_standard_target(gpointer data, GClosure* /*closure*/) { delete static_cast<StandardTarget*>(data); }

WebKitWebView* find_webview(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    if (WEBKIT_IS_WEB_VIEW(widget)) return as<WebKitWebView>(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(as<GtkContainer>(widget));
    WebKitWebView* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = find_webview(static_cast<GtkWidget*>(child->data));
    }
    g_list_free(children);
    return found;
}

void edit(GtkWindow* window, const char* command) {
    WebKitWebView* view = find_webview(as<GtkWidget>(window));
    if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
}

void activate_standard(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    const auto* target = static_cast<const StandardTarget*>(data);
    GtkWindow* window = gtk_application_get_active_window(target->app);
    switch (target->role) {
        case MenuRole::about:
            // The application's own icon (the default window icon is a name, which the About
            // box does not pick up by itself: it would show the missing-image icon).
            gtk_show_about_dialog(window, "program-name", target->about_name.c_str(), "version",
                                  target->about_version.c_str(), "logo-icon-name", gtk_window_get_default_icon_name(),
                                  nullptr);
            return;
        case MenuRole::bring_all_to_front:
            for (GList* each = gtk_application_get_windows(target->app); each != nullptr; each = each->next) {
                gtk_window_present(static_cast<GtkWindow*>(each->data));
            }
            return;
        default:
            break;
    }
    if (window == nullptr) return;
    switch (target->role) {
        case MenuRole::undo:
            edit(window, WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case MenuRole::redo:
            edit(window, WEBKIT_EDITING_COMMAND_REDO);
            break;
        case MenuRole::cut:
            edit(window, WEBKIT_EDITING_COMMAND_CUT);
            break;
        case MenuRole::copy:
            edit(window, WEBKIT_EDITING_COMMAND_COPY);
            break;
        case MenuRole::paste:
            edit(window, WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case MenuRole::select_all:
            edit(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case MenuRole::minimize:
            gtk_window_iconify(window);
            break;
        case MenuRole::zoom:
            if (gtk_window_is_maximized(window) != FALSE) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
            break;
        case MenuRole::full_screen: {
            GdkWindow* native = gtk_widget_get_window(as<GtkWidget>(window));
            const bool full = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            if (full) gtk_window_unfullscreen(window);
            else gtk_window_fullscreen(window);
            break;
        }
        default:
            break;
    }
}

// One checked item, ready to become an action.
struct PlannedAction {
    std::string name;
    // In GTK's form; the first is the one the menu shows, the others reach the same item.
    std::vector<std::string> accelerators;
    bool enabled = true;
    const MenuItem* item = nullptr;
};

// Every key combination that should fire the item: the one the menu shows, the same keys as GTK
// delivers them with Shift held, and for Zoom In the unshifted "=" and the plus keys people
// press just as often.
std::vector<std::string> accelerators_for(const std::string& shown) {
    std::vector<std::string> all{shown};
    if (auto shifted = shifted_accelerator(shown)) all.push_back(std::move(*shifted));
    if (shown == "<Primary><Shift>equal") {
        for (const char* extra : {"<Primary>equal", "<Primary>plus", "<Primary>KP_Add"}) all.emplace_back(extra);
    }
    return all;
}

std::string action_name(const MenuItem& item) {
    if (item.kind == MenuItem::Kind::standard) return std::string(kStandardPrefix) + role_name(item.role)->action;
    return item.id;
}

std::string item_label(const MenuItem& item) {
    if (item.kind == MenuItem::Kind::standard && item.title.empty()) return standard_title(item.role);
    return platform::mnemonic_label(item.title);
}

Result<std::vector<PlannedAction>> plan(const platform::MenuBar& bar, const GtkAppMenu& menu) {
    std::vector<PlannedAction> planned;
    std::set<std::string, std::less<>> names;
    for (const auto& submenu : bar.submenus) {
        if (submenu.title.empty()) return fail("A submenu has no title.");
        for (const auto& item : submenu.items) {
            if (item.kind == MenuItem::Kind::separator) continue;
            if (item.kind == MenuItem::Kind::standard && !menu.has_role(item.role)) {
                return fail("A standard menu item has no equivalent on this desktop.");
            }
            if (item.kind == MenuItem::Kind::normal) {
                if (item.title.empty()) return fail("A menu item has no title.");
                if (item.id.find('.') != std::string::npos || g_action_name_is_valid(item.id.c_str()) == FALSE) {
                    return fail("A menu item's id is not valid.");
                }
            }
            PlannedAction action{action_name(item), {}, item.enabled, &item};
            if (!names.insert(action.name).second) {
                // The same standard item twice is one action; the same id twice is a fault.
                if (item.kind == MenuItem::Kind::standard) continue;
                return fail("Two menu items have the same id.");
            }
            if (item.kind == MenuItem::Kind::normal && item.accelerator) {
                const auto shown = gtk_accelerator(*item.accelerator);
                if (!shown) return fail("A menu item's key combination is not one this desktop can take.");
                action.accelerators = accelerators_for(*shown);
            } else if (item.kind == MenuItem::Kind::standard && role_name(item.role)->accelerator != nullptr) {
                action.accelerators = accelerators_for(role_name(item.role)->accelerator);
            }
            planned.push_back(std::move(action));
        }
    }
    // One key, one item: GTK would fire whichever it found first.
    std::map<KeyCombination, std::string> owners;
    for (const auto& action : planned) {
        for (const auto& accelerator : action.accelerators) {
            const auto combination = key_combination(accelerator);
            if (!combination) return fail("A menu item's key combination is not one this desktop can take.");
            const auto [owner, added] = owners.emplace(*combination, action.name);
            if (!added && owner->second != action.name) return fail("Two menu items have the same key combination.");
        }
    }
    return planned;
}

Owned<GMenu> build_menu(const platform::MenuBar& bar) {
    auto menubar = Owned<GMenu>::adopt(g_menu_new());
    for (const auto& submenu : bar.submenus) {
        auto menu = Owned<GMenu>::adopt(g_menu_new());
        // GMenu draws separators between sections.
        auto section = Owned<GMenu>::adopt(g_menu_new());
        auto close_section = [&]() {
            if (g_menu_model_get_n_items(as<GMenuModel>(section.get())) == 0) return;
            g_menu_append_section(menu.get(), nullptr, as<GMenuModel>(section.get()));
            section = Owned<GMenu>::adopt(g_menu_new());
        };
        for (const auto& item : submenu.items) {
            if (item.kind == MenuItem::Kind::separator) {
                close_section();
                continue;
            }
            const std::string detailed = "app." + action_name(item);
            g_menu_append(section.get(), item_label(item).c_str(), detailed.c_str());
        }
        close_section();
        g_menu_append_submenu(menubar.get(), platform::mnemonic_label(submenu.title).c_str(),
                              as<GMenuModel>(menu.get()));
    }
    return menubar;
}

using EditingKeys = std::vector<KeyCombination>;
using SharedKeys = std::shared_ptr<EditingKeys>;

// Set on a window once its key handler is connected.
constexpr const char* kKeysWired = "tarnwick-editing-keys";

// Runs before GtkWindow's own handler, which would fire the menu's accelerator before the focus
// widget saw the key. WebKit takes the key, lets the page's handlers and the engine's editing
// have it, and sends an unhandled key through the window again with the webview passing it on:
// then this returns FALSE and the accelerator fires.
gboolean page_first(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    const EditingKeys& keys = **static_cast<SharedKeys*>(data);
    auto* window = as<GtkWindow>(widget);
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
    const KeyCombination pressed{gdk_keyval_to_lower(event->keyval),
                                 static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask())};
    if (std::find(keys.begin(), keys.end(), pressed) == keys.end()) return FALSE;
    return gtk_window_propagate_key_event(window, event);
}

void delete_keys(gpointer data, GClosure* /*closure*/) { delete static_cast<SharedKeys*>(data); }

void wire_window(GtkWindow* window, const SharedKeys& keys) {
    if (g_object_get_data(as<GObject>(window), kKeysWired) != nullptr) return;
    g_object_set_data(as<GObject>(window), kKeysWired, GINT_TO_POINTER(1));
    g_signal_connect_data(window, "key-press-event", reinterpret_cast<GCallback>(&page_first), new SharedKeys(keys),
                          &delete_keys, static_cast<GConnectFlags>(0));
}

void window_added(GtkApplication* /*app*/, GtkWindow* window, gpointer data) {
    wire_window(window, *static_cast<SharedKeys*>(data));
}

}  // namespace

const char* standard_title(MenuRole role) {
    const RoleName* found = role_name(role);
    return found == nullptr ? "" : found->title;
}

GtkAppMenu::GtkAppMenu(GtkApplication* app) : app_(Owned<GtkApplication>::ref(app)) {
    for (GList* each = gtk_application_get_windows(app); each != nullptr; each = each->next) {
        wire_window(static_cast<GtkWindow*>(each->data), editing_keys_);
    }
    window_added_ = g_signal_connect_data(app, "window-added", reinterpret_cast<GCallback>(&window_added),
                                          new SharedKeys(editing_keys_), &delete_keys, static_cast<GConnectFlags>(0));
}

GtkAppMenu::~GtkAppMenu() {
    remove_actions();
    if (window_added_ != 0) g_signal_handler_disconnect(app_.get(), window_added_);
    // Windows that stay keep handing the keys to their pages; there are none left to hand.
    editing_keys_->clear();
}

bool GtkAppMenu::has_role(MenuRole role) const { return role_name(role) != nullptr; }

void GtkAppMenu::remove_actions() {
    GtkApplication* app = app_.get();
    if (app == nullptr) return;
    const char* none[] = {nullptr};
    for (const auto& name : actions_) {
        gtk_application_set_accels_for_action(app, ("app." + name).c_str(), none);
        g_action_map_remove_action(as<GActionMap>(app), name.c_str());
    }
    actions_.clear();
}

Result<void> GtkAppMenu::install(const platform::MenuBar& bar, std::function<void(const std::string& id)> activated) {
    assert_main_thread();
    // Everything is checked before anything changes, so a refused bar leaves the last one working.
    auto planned = plan(bar, *this);
    if (!planned) return fail(planned.error());
    auto menubar = build_menu(bar);

    remove_actions();
    GtkApplication* app = app_.get();
    auto handler = std::make_shared<const std::function<void(const std::string&)>>(std::move(activated));
    std::vector<KeyCombination> editing;
    for (const auto& entry : *planned) {
        auto action = Owned<GSimpleAction>::adopt(g_simple_action_new(entry.name.c_str(), nullptr));
        if (entry.item->kind == MenuItem::Kind::standard) {
            g_signal_connect_data(action.get(), "activate", reinterpret_cast<GCallback>(&activate_standard),
                                  new StandardTarget{app, entry.item->role, bar.about_name, bar.about_version},
                                  &delete_standard_target, static_cast<GConnectFlags>(0));
        } else {
            g_signal_connect_data(action.get(), "activate", reinterpret_cast<GCallback>(&activate_item),
                                  new ItemTarget{handler, entry.item->id}, &delete_item_target,
                                  static_cast<GConnectFlags>(0));
        }
        g_simple_action_set_enabled(action.get(), entry.enabled ? TRUE : FALSE);
        g_action_map_add_action(as<GActionMap>(app), as<GAction>(action.get()));
        if (!entry.accelerators.empty()) {
            std::vector<const char*> accels;
            for (const auto& accelerator : entry.accelerators) accels.push_back(accelerator.c_str());
            accels.push_back(nullptr);
            gtk_application_set_accels_for_action(app, ("app." + entry.name).c_str(), accels.data());
        }
        if (entry.item->kind == MenuItem::Kind::standard && role_name(entry.item->role)->editing) {
            for (const auto& accelerator : entry.accelerators) {
                if (const auto combination = key_combination(accelerator)) editing.push_back(*combination);
            }
        }
        actions_.push_back(entry.name);
    }
    *editing_keys_ = std::move(editing);
    gtk_application_set_menubar(app, as<GMenuModel>(menubar.get()));
    return {};
}

}  // namespace tarnwick::gtk
