// The application menu on a real GtkApplication: actions, accelerators, labels and the refusal
// of a bar the desktop cannot take, which must leave the bar before it untouched.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "menus/model/menu_data.hpp"
#include "platform/gtk/app_menu.hpp"

namespace tarnwick::gtk {
namespace {

using platform::MenuItem;
using platform::MenuRole;

// Each test gets a fresh GtkApplication, registered with the session and with the default main
// context acquired. The helpers read back what an install left on that application: its
// accelerators, its action map and the labels in its menubar model.
class GtkAppMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display gtk_init_check fails, and the test is skipped rather than failed.
        if (gtk_init_check(nullptr, nullptr) == FALSE) GTEST_SKIP() << "no display";
        // The facility's thread check asks who owns the default main context; the desktop
        // takes it for the main thread, and so does this test, which has no desktop.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        // G_APPLICATION_NON_UNIQUE lets registration succeed even while another process holds the
        // same application id.
        app = Owned<GtkApplication>::adopt(gtk_application_new("io.tarnwick.test.menu", G_APPLICATION_NON_UNIQUE));
        // A menu bar belongs to a registered application, as the desktop's is by the setup step.
        ASSERT_TRUE(g_application_register(as<GApplication>(app.get()), nullptr, nullptr));
    }

    // Builds the shell's own menu from fixed inputs, then lets for_desktop keep or drop role items
    // by asking a throwaway GtkAppMenu's has_role. The probe installs nothing, so the application
    // is left as it was.
    platform::MenuBar linux_bar(bool updates_configured) {
        menu::MenuInputs inputs{std::string("Tarnwick App"), "0.3.4", updates_configured};
        GtkAppMenu probe(app.get());
        return menu::for_desktop(menu::application_menu(inputs),
                                 [&probe](MenuRole role) { return probe.has_role(role); });
    }

    // Returns only the first accelerator of an action such as "app.quit", or "" when it has none.
    // GTK hands back an array that the caller must free.
    std::string accel(const char* action) {
        gchar** accels = gtk_application_get_accels_for_action(app.get(), action);
        std::string first = accels != nullptr && accels[0] != nullptr ? accels[0] : "";
        g_strfreev(accels);
        return first;
    }

    // Takes the bare action name ("quit", not "app.quit"), as the application's action map stores
    // it. Returns null when the action is absent.
    GAction* action(const char* name) { return g_action_map_lookup_action(as<GActionMap>(app.get()), name); }

    // The label of item `index` of submenu `submenu`, counting through the sections.
    std::string label(int submenu, int index) {
        // The menubar model is borrowed, but each item link is a new reference. That is why the
        // menu and its sections are unreffed and the bar is not.
        GMenuModel* bar = gtk_application_get_menubar(app.get());
        GMenuModel* menu = g_menu_model_get_item_link(bar, submenu, G_MENU_LINK_SUBMENU);
        // seen counts items across all sections, so index is flat: with sections of 2 and 3 items,
        // index 3 is the second item of the second section.
        int seen = 0;
        std::string found;
        for (int s = 0; s < g_menu_model_get_n_items(menu) && found.empty(); ++s) {
            GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
            for (int i = 0; section != nullptr && i < g_menu_model_get_n_items(section); ++i, ++seen) {
                if (seen != index) continue;
                gchar* text = nullptr;
                // With the "s" format the label comes back as a new string, or stays null when the
                // item has no label attribute.
                g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_LABEL, "s", &text);
                found = text != nullptr ? text : "";
                g_free(text);
            }
            if (section != nullptr) g_object_unref(section);
        }
        g_object_unref(menu);
        return found;
    }

    // The label of the item bound to `action` ("app.quit"), wherever it sits in the bar.
    std::string label_of(const char* action) {
        // Walks bar, submenus, sections and items, and stops at the first item whose action
        // attribute equals action exactly, so the caller must give the "app." prefix.
        GMenuModel* bar = gtk_application_get_menubar(app.get());
        std::string found;
        for (int m = 0; m < g_menu_model_get_n_items(bar) && found.empty(); ++m) {
            GMenuModel* menu = g_menu_model_get_item_link(bar, m, G_MENU_LINK_SUBMENU);
            for (int s = 0; menu != nullptr && s < g_menu_model_get_n_items(menu) && found.empty(); ++s) {
                GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
                for (int i = 0; section != nullptr && i < g_menu_model_get_n_items(section) && found.empty(); ++i) {
                    gchar* bound = nullptr;
                    gchar* text = nullptr;
                    g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s", &bound);
                    g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_LABEL, "s", &text);
                    if (bound != nullptr && text != nullptr && std::string(bound) == action) found = text;
                    g_free(bound);
                    g_free(text);
                }
                if (section != nullptr) g_object_unref(section);
            }
            if (menu != nullptr) g_object_unref(menu);
        }
        return found;
    }

    // Owns the application for the whole test; it is released when the fixture is destroyed.
    Owned<GtkApplication> app;
};

TEST_F(GtkAppMenuTest, BarBecomesActionsWithAcceleratorsAndPlainLabels) {
    GtkAppMenu facility(app.get());
    // This desktop does not offer the hide, hide-others and show-all roles, while it does offer
    // copy.
    EXPECT_FALSE(facility.has_role(MenuRole::hide));
    EXPECT_FALSE(facility.has_role(MenuRole::hide_others));
    EXPECT_FALSE(facility.has_role(MenuRole::show_all));
    EXPECT_TRUE(facility.has_role(MenuRole::copy));

    std::vector<std::string> activated;
    // linux_bar(false) says updates are not configured, so the updates action exists but stays
    // disabled. Each activation that reaches the callback records its bare id.
    ASSERT_TRUE(facility.install(linux_bar(false), [&activated](const std::string& id) { activated.push_back(id); }));
    // Each "CmdOrCtrl" becomes GTK's "<Primary>"; an item with no key, such as go-settings, has no
    // accelerator.
    EXPECT_EQ(accel("app.go-inbox"), "<Primary>1");
    EXPECT_EQ(accel("app.zoom-in"), "<Primary><Shift>equal");
    EXPECT_EQ(accel("app.help-docs"), "<Primary><Shift>slash");
    EXPECT_EQ(accel("app.tab-next"), "<Primary>Tab");  // GTK names Control "Primary" here
    EXPECT_EQ(accel("app.reload"), "<Primary>r");
    EXPECT_EQ(accel("app.quit"), "<Primary>q");
    EXPECT_EQ(accel("app.go-settings"), "");
    ASSERT_NE(action("updates"), nullptr);
    EXPECT_FALSE(g_action_get_enabled(action("updates")));
    EXPECT_TRUE(g_action_get_enabled(action("settings")));
    // Role items become actions named "standard." followed by the role.
    ASSERT_NE(action("standard.copy"), nullptr);

    // The menu's "&&" shows as one ampersand.
    EXPECT_EQ(label_of("app.go-projects"), "Projects & Jobs");
    EXPECT_EQ(label_of("app.standard.about"), "About Tarnwick App");

    // Activating the disabled action reaches nothing, so only go-inbox is recorded.
    g_action_activate(action("go-inbox"), nullptr);
    g_action_activate(action("updates"), nullptr);  // disabled: nothing
    EXPECT_EQ(activated, std::vector<std::string>{"go-inbox"});
}

TEST_F(GtkAppMenuTest, UnderscoresShowLiterally) {
    GtkAppMenu facility(app.get());
    platform::MenuBar bar;
    // A lone underscore in a GTK menu label marks a mnemonic. Doubling it shows it literally, and
    // "&&" collapses to one ampersand; the expected label shows both.
    bar.submenus.push_back({"_File", platform::SubmenuRole::none, {MenuItem::normal("a-b", "snake_case && more")}});
    ASSERT_TRUE(facility.install(bar, [](const std::string&) {}));
    EXPECT_EQ(label(0, 0), "snake__case & more");
}

// Each bad item is added to the fifth submenu of an otherwise good bar: a key text the reader does
// not know, an id with a space and "!", an id with a dot, a second "quit", and a hide item, a role
// this desktop does not offer.
TEST_F(GtkAppMenuTest, RefusedBarLeavesThePreviousOneWorking) {
    GtkAppMenu facility(app.get());
    std::vector<std::string> activated;
    ASSERT_TRUE(facility.install(linux_bar(true), [&activated](const std::string& id) { activated.push_back(id); }));
    GMenuModel* before = gtk_application_get_menubar(app.get());
    const auto actions_before = facility.actions_for_testing();

    for (const auto& bad : std::vector<MenuItem>{
             MenuItem::normal("go-x", "X", std::string("CmdOrCtrl+Nope")),
             MenuItem::normal("bad id!", "X"),
             MenuItem::normal("dotted.id", "X"),
             MenuItem::normal("quit", "Quit again"),
             MenuItem::standard(MenuRole::hide, "Hide"),
         }) {
        SCOPED_TRACE(bad.id);
        auto broken = linux_bar(true);
        broken.submenus[4].items.push_back(bad);
        EXPECT_FALSE(facility.install(broken, [](const std::string&) {}));
        // The same model pointer shows that the refused install did not replace the bar.
        EXPECT_EQ(gtk_application_get_menubar(app.get()), before);
        // Nor did the refused install add or remove actions, so go-x from the first case is
        // absent.
        EXPECT_EQ(facility.actions_for_testing(), actions_before);
        EXPECT_EQ(action("go-x"), nullptr);
    }
    // The callback from the earlier good install still fires after all the refusals.
    g_action_activate(action("reload"), nullptr);
    EXPECT_EQ(activated, std::vector<std::string>{"reload"});
}

}  // namespace
}  // namespace tarnwick::gtk
