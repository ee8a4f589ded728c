/*
 * Checks the application menu model built from MenuInputs. application_menu turns a product name,
 * a shell version and an updates flag into a bar of titled submenus. for_desktop drops the
 * standard roles a desktop lacks, together with the separators that become redundant, and
 * install_application_menu hands a bar to a menu facility and forwards each chosen item's id to a
 * callback. Most checks compare the flat text lines that describe produces rather than the
 * structures, so item order is asserted only where a test compares the full line list. The file
 * also covers the status-bar go items, the shortcut summary built from the go table, and how
 * stored titles become displayed and mnemonic labels.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_app_menu.hpp"
#include "menus/application_menu.hpp"
#include "menus/model/menu_data.hpp"

namespace tarnwick::menu {
namespace {

using platform::MenuItem;
using platform::MenuRole;
using platform::SubmenuRole;
using Kind = MenuItem::Kind;

// The inputs of this build, with updates configured; tests that need other inputs copy this value
// and change one field.
MenuInputs this_build() { return {std::string(config::kProductName), std::string(config::kShellVersion), true}; }

// One line an item: "id|title|accelerator|enabled", "standard:<role>|title", "---".
std::vector<std::string> describe(const platform::Submenu& submenu) {
    std::vector<std::string> lines;
    for (const auto& item : submenu.items) {
        switch (item.kind) {
            case Kind::separator:
                lines.emplace_back("---");
                break;
            case Kind::standard:
                // A standard item prints its role's enum value as a number, so expected lines are
                // built with role() rather than written out; an item with an empty title ends at
                // the bare bar.
                lines.push_back("standard:" + std::to_string(static_cast<int>(item.role)) + "|" + item.title);
                break;
            case Kind::normal:
                // A missing accelerator prints as an empty field, which gives the two bars in a
                // row seen in the notifications and updates lines of the expected table.
                lines.push_back(item.id + "|" + item.title + "|" + item.accelerator.value_or("") + "|" +
                                (item.enabled ? "on" : "off"));
                break;
        }
    }
    return lines;
}

// The prefix describe writes for a standard item; adding the title gives its full line, and
// leaving the title off matches a standard item whose title is empty.
std::string role(MenuRole r) { return "standard:" + std::to_string(static_cast<int>(r)) + "|"; }

// What the user reads in each menu: every item's title and key, each item once. Where an item
// sits in its menu, and the separators between items, are layout and free to change; what a
// chosen item does is menu_actions_test's.
TEST(ApplicationMenu, SevenSubmenusWithTheTitlesAndKeysOfTheirItems) {
    const auto bar = application_menu(this_build());
    // The count is checked first because the loop below indexes bar.submenus by the position of
    // each entry in expected.
    ASSERT_EQ(bar.submenus.size(), 7U);
    std::vector<std::string> titles;
    for (const auto& submenu : bar.submenus) titles.push_back(submenu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Tarnwick App", "File", "Edit", "View", "Go", "Window", "Help"}));
    // Index 5 is the sixth submenu, Window, and index 6 is Help.
    EXPECT_EQ(bar.submenus[5].role, SubmenuRole::window);
    EXPECT_EQ(bar.submenus[6].role, SubmenuRole::help);
    EXPECT_EQ(bar.about_name, "Tarnwick App");
    // The About name and version come from the product name and shell version that this_build
    // passes in.
    EXPECT_EQ(bar.about_version, "0.3.4");

    // One multiset per submenu, in bar order: order inside a submenu is ignored, but an item
    // listed twice would show up as an extra count. "Projects && Jobs" is the title as stored; the
    // last test shows display_title turning the doubled ampersand into one.
    const std::vector<std::multiset<std::string>> expected{
        {role(MenuRole::about) + "About Tarnwick App", "settings|Settings\u2026|CmdOrCtrl+Comma|on",
         "notifications-toggle|Incoming Call Notifications\u2026||on", "updates|Check for Updates\u2026||on",
         role(MenuRole::hide) + "Hide Tarnwick App", role(MenuRole::hide_others), role(MenuRole::show_all),
         "quit|Quit Tarnwick App|CmdOrCtrl+Q|on"},
        {"tab-new|New Tab|CmdOrCtrl+T|on", "new-quote|New Quote|CmdOrCtrl+N|on", "tab-close|Close Tab|CmdOrCtrl+W|on",
         "close-window|Close Window|CmdOrCtrl+Shift+W|on", "print|Print\u2026|CmdOrCtrl+P|on"},
        {role(MenuRole::undo), role(MenuRole::redo), role(MenuRole::cut), role(MenuRole::copy), role(MenuRole::paste),
         role(MenuRole::select_all)},
        {"zoom-in|Zoom In|CmdOrCtrl+Shift+Equal|on", "zoom-out|Zoom Out|CmdOrCtrl+Minus|on",
         "zoom-reset|Actual Size|CmdOrCtrl+0|on", "reload|Reload|CmdOrCtrl+R|on"},
        {"go-back|Back|CmdOrCtrl+BracketLeft|on", "go-forward|Forward|CmdOrCtrl+BracketRight|on",
         "go-home|Home|CmdOrCtrl+Shift+H|on", "go-inbox|Inbox|CmdOrCtrl+1|on", "go-customers|Customers|CmdOrCtrl+2|on",
         "go-pipeline|Pipeline|CmdOrCtrl+3|on", "go-quotes|Quotes|CmdOrCtrl+4|on", "go-comms|Comms|CmdOrCtrl+5|on",
         "go-calendar|Calendar|CmdOrCtrl+6|on", "go-projects|Projects && Jobs|CmdOrCtrl+7|on",
         "go-tasks|Tasks|CmdOrCtrl+8|on", "go-reporting|Reporting|CmdOrCtrl+9|on",
         // No accelerator for settings: CmdOrCtrl+Comma is the Settings item's.
         "go-settings|Settings||on"},
        {role(MenuRole::minimize), role(MenuRole::zoom), role(MenuRole::full_screen),
         "tab-next|Show Next Tab|Ctrl+Tab|on", "tab-previous|Show Previous Tab|Ctrl+Shift+Tab|on",
         "show|Show Tarnwick App||on", role(MenuRole::bring_all_to_front)},
        {"help-docs|Tarnwick App Help|CmdOrCtrl+Shift+Slash|on", "help-changelog|What\u2019s New||on",
         "help-shortcuts|Keyboard Shortcuts||on", "support|Tarnwick Support\u2026||on",
         "diagnostics|Diagnostics\u2026||on", "copy-diagnostics|Copy Diagnostics||on"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(bar.submenus[i].title);
        std::multiset<std::string> items;
        for (const auto& line : describe(bar.submenus[i])) {
            // Separators are dropped before the comparison, so moving, adding or removing them
            // cannot fail this test.
            if (line != "---") items.insert(line);
        }
        EXPECT_EQ(items, expected[i]);
    }

    // Standard items carry no id of the shell, so they can never reach the menu-event handler.
    for (const auto& submenu : bar.submenus) {
        for (const auto& item : submenu.items) {
            // This covers separators as well as standard items: only normal items may carry an id.
            if (item.kind != Kind::normal) {
                EXPECT_TRUE(item.id.empty());
            }
        }
    }
}

// The item a user chooses by its id, wherever it sits; null when the bar has none.
template <class Bar>
auto item_with_id(Bar& bar, std::string_view id) -> decltype(&bar.submenus.front().items.front()) {
    // The return type follows the constness of bar, so a const bar gives a pointer to const and a
    // mutable bar a mutable pointer, which the updates test needs to flip enabled.
    for (auto& submenu : bar.submenus) {
        for (auto& item : submenu.items) {
            // Only normal items are matched, so a query can never land on a standard item or
            // separator.
            if (item.kind == Kind::normal && item.id == id) return &item;
        }
    }
    return nullptr;
}

TEST(ApplicationMenu, WithoutAProductNameTheFixedNameFillsEveryNamedTitle) {
    MenuInputs inputs = this_build();
    // With no product name, every title that would carry it falls back to the fixed name.
    inputs.product_name.reset();
    const auto bar = application_menu(inputs);
    EXPECT_EQ(bar.submenus[0].title, "Tarnwick");
    EXPECT_EQ(bar.about_name, "Tarnwick");
    std::multiset<std::string> titles;
    for (const auto& submenu : bar.submenus) {
        for (const auto& item : submenu.items) titles.insert(item.title);
    }
    // Each named title must appear exactly once, so a fallback that duplicated an item would fail
    // here.
    for (const char* title : {"About Tarnwick", "Hide Tarnwick", "Quit Tarnwick", "Show Tarnwick", "Tarnwick Help"}) {
        EXPECT_EQ(titles.count(title), 1U) << title;
    }
    for (const auto& title : titles) EXPECT_EQ(title.find("Tarnwick App"), std::string::npos) << title;
    // The support item's title is fixed either way.
    ASSERT_NE(item_with_id(bar, "support"), nullptr);
    EXPECT_EQ(item_with_id(bar, "support")->title, "Tarnwick Support\u2026");
}

TEST(ApplicationMenu, UntrustedReleaseChannelLeavesUpdatesPresentButDisabled) {
    MenuInputs inputs = this_build();
    // Only the updates flag changes from this build's inputs.
    inputs.updates_configured = false;
    auto untrusted = application_menu(inputs);
    auto* updates = item_with_id(untrusted, "updates");
    ASSERT_NE(updates, nullptr);
    EXPECT_FALSE(updates->enabled);
    // Nothing else differs.
    updates->enabled = true;
    EXPECT_EQ(untrusted, application_menu(this_build()));
}

TEST(ApplicationMenu, LinuxLeavesOutHideItemsAndTheSeparatorsTheyLeaveDoubled) {
    // The predicate tells for_desktop which standard roles the desktop offers; here the three hide
    // roles are refused.
    const auto linux_bar = for_desktop(application_menu(this_build()), [](MenuRole r) {
        return r != MenuRole::hide && r != MenuRole::hide_others && r != MenuRole::show_all;
    });
    // With hide, hide-others and show-all gone, seven lines remain, and only one separator is left
    // between the updates and quit items.
    EXPECT_EQ(describe(linux_bar.submenus[0]),
              (std::vector<std::string>{
                  role(MenuRole::about) + "About Tarnwick App", "---", "settings|Settings\u2026|CmdOrCtrl+Comma|on",
                  "notifications-toggle|Incoming Call Notifications\u2026||on", "updates|Check for Updates\u2026||on",
                  "---", "quit|Quit Tarnwick App|CmdOrCtrl+Q|on"}));
    // A submenu that loses its leading or trailing items keeps no separator at either end.
    const auto bare = for_desktop(application_menu(this_build()), [](MenuRole) { return false; });
    // With every role refused, Edit, which holds only standard items, is left with no lines at
    // all, not even a separator.
    EXPECT_EQ(describe(bare.submenus[2]), std::vector<std::string>{});
    // Window loses minimize, zoom and full screen at its start and bring-all-to-front at its end,
    // so its first and last lines are normal items.
    EXPECT_EQ(describe(bare.submenus[5]).front(), "tab-next|Show Next Tab|Ctrl+Tab|on");
    EXPECT_EQ(describe(bare.submenus[5]).back(), "show|Show Tarnwick App||on");
}

TEST(ApplicationMenu, InstalledBarSendsItemIdsAndAFailedItemInstallsNothing) {
    fake::FakeAppMenu facility;
    // The fake lacks the three hide roles, so the installed first submenu has seven entries, the
    // same count as the seven lines of the Linux case above.
    facility.missing_roles = {MenuRole::hide, MenuRole::hide_others, MenuRole::show_all};
    std::vector<std::string> events;
    ASSERT_TRUE(
        install_application_menu(facility, this_build(), [&events](const std::string& id) { events.push_back(id); }));
    ASSERT_TRUE(facility.installed);
    EXPECT_EQ(facility.installed->submenus[0].items.size(), 7U);
    // activate returns true, and the callback gets each item's id in the order the items were
    // chosen.
    EXPECT_TRUE(facility.activate("go-inbox"));
    EXPECT_TRUE(facility.activate("quit"));
    EXPECT_EQ(events, (std::vector<std::string>{"go-inbox", "quit"}));

    fake::FakeAppMenu refusing;
    // The fake refuses to create one item; install then returns this error and leaves installed
    // empty, so no partial bar is put in place.
    refusing.refuse_id = "go-reporting";
    const auto refused = install_application_menu(refusing, this_build(), [](const std::string&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A menu item could not be created.");
    EXPECT_FALSE(refusing.installed);
}

TEST(ApplicationMenu, StatusBarGoItemsFollowTheTable) {
    // With no table given, the result is inbox, tasks and comms, in that order.
    const auto items = tray_go_items();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0], MenuItem::normal("go-inbox", "Inbox"));
    EXPECT_EQ(items[1], MenuItem::normal("go-tasks", "Tasks"));
    EXPECT_EQ(items[2], MenuItem::normal("go-comms", "Comms"));

    // In this case a table listing comms before inbox still yields inbox first, and the
    // destination missing from the table is left out.
    const std::array<config::GoDestination, 2> without_tasks{{
        {"go-comms", "Comms", "/dashboard/chat", "CmdOrCtrl+5"},
        {"go-inbox", "Inbox", "/dashboard/inbox", "CmdOrCtrl+1"},
    }};
    const auto fewer = tray_go_items(without_tasks);
    ASSERT_EQ(fewer.size(), 2U);
    EXPECT_EQ(fewer[0].id, "go-inbox");
    EXPECT_EQ(fewer[1].id, "go-comms");
}

TEST(ShortcutSummary, FifteenLinesWithTheDesktopsModifierText) {
    // The modifiers are put in as the table writes them, whatever they are.
    platform::Texts symbols = platform::texts();
    // Symbol strings replace the modifier texts; the expected lines show them joined straight to
    // the key, while the default texts give forms like "Ctrl+".
    symbols.primary_modifier = "\u2318";
    symbols.shift_modifier = "\u21e7";
    // Fifteen lines: back, forward and home, the nine numbered go destinations, then new quote,
    // reload and settings.
    EXPECT_EQ(shortcut_summary(symbols),
              "\u2318[  Back\n\u2318]  Forward\n\u2318\u21e7H  Home\n\u23181  Inbox\n\u23182  Customers\n"
              "\u23183  Pipeline\n\u23184  Quotes\n\u23185  Comms\n\u23186  Calendar\n\u23187  Projects & Jobs\n"
              "\u23188  Tasks\n\u23189  Reporting\n\u2318N  New Quote\n\u2318R  Reload\n\u2318,  Settings");
    EXPECT_EQ(shortcut_summary(platform::texts()),
              "Ctrl+[  Back\nCtrl+]  Forward\nCtrl+Shift+H  Home\nCtrl+1  Inbox\nCtrl+2  Customers\n"
              "Ctrl+3  Pipeline\nCtrl+4  Quotes\nCtrl+5  Comms\nCtrl+6  Calendar\nCtrl+7  Projects & Jobs\n"
              "Ctrl+8  Tasks\nCtrl+9  Reporting\nCtrl+N  New Quote\nCtrl+R  Reload\nCtrl+,  Settings");
    // An accelerator without the primary prefix is used whole.
    const std::array<config::GoDestination, 1> plain{{{"x", "X", "/dashboard/x", "Ctrl+Tab"}}};
    // With a one-entry table the nine go lines become one, and the "Ctrl+Tab" accelerator, which
    // lacks the primary prefix, follows the primary modifier whole as "Ctrl+Ctrl+Tab", giving six
    // lines.
    EXPECT_EQ(shortcut_summary(platform::texts(), plain),
              "Ctrl+[  Back\nCtrl+]  Forward\nCtrl+Shift+H  Home\nCtrl+Ctrl+Tab  X\nCtrl+R  Reload\nCtrl+,  Settings");
}

TEST(MenuTitles, DoubledAmpersandShowsOnceAndUnderscoresShowLiterally) {
    struct Case {
        const char* title;
        const char* shown;
        const char* label;
    };
    // "&&" becomes one "&" in both forms and a lone "&" stays, so "&&&&" gives "&&"; underscores
    // stay single in the displayed title and are doubled in the mnemonic label, so "__" gives
    // "____".
    for (const auto& c : std::initializer_list<Case>{
             {"Projects && Jobs", "Projects & Jobs", "Projects & Jobs"},
             {"snake_case", "snake_case", "snake__case"},
             {"A && B_C", "A & B_C", "A & B__C"},
             {"&&&&", "&&", "&&"},
             {"&x", "&x", "&x"},
             {"__", "__", "____"},
             {"", "", ""},
         }) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(platform::display_title(c.title), c.shown);
        EXPECT_EQ(platform::mnemonic_label(c.title), c.label);
    }
}

}  // namespace
}  // namespace tarnwick::menu
