#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <span>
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
                lines.push_back("standard:" + std::to_string(static_cast<int>(item.role)) + "|" + item.title);
                break;
            case Kind::normal:
                lines.push_back(item.id + "|" + item.title + "|" + item.accelerator.value_or("") + "|" +
                                (item.enabled ? "on" : "off"));
                break;
        }
    }
    return lines;
}

std::string role(MenuRole r) { return "standard:" + std::to_string(static_cast<int>(r)) + "|"; }

// The item a user chooses by its id, wherever it sits; null when the bar has none.
template <class Bar>
auto item_with_id(Bar& bar, std::string_view id) -> decltype(&bar.submenus.front().items.front()) {
    for (auto& submenu : bar.submenus) {
        for (auto& item : submenu.items) {
            if (item.kind == Kind::normal && item.id == id) return &item;
        }
    }
    return nullptr;
}

TEST(ApplicationMenu, SevenSubmenusInTheirOrderWithTheirRoles) {
    const auto bar = application_menu(this_build());
    ASSERT_EQ(bar.submenus.size(), 7U);
    std::vector<std::string> titles;
    for (const auto& submenu : bar.submenus) titles.push_back(submenu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Tarnwick App", "File", "Edit", "View", "Go", "Window", "Help"}));
    EXPECT_EQ(bar.submenus[5].role, SubmenuRole::window);
    EXPECT_EQ(bar.submenus[6].role, SubmenuRole::help);
    EXPECT_EQ(bar.about_name, "Tarnwick App");
    EXPECT_EQ(bar.about_version, "0.3.4");
}

// An accelerator as the menu facility reads it: modifiers and one key joined by "+".
bool well_formed(std::string_view accelerator) {
    static const std::set<std::string, std::less<>> modifiers{"CmdOrCtrl", "Ctrl", "Shift"};
    static const std::set<std::string, std::less<>> named{"Comma", "Equal",        "Minus", "BracketLeft",
                                                          "Slash", "BracketRight", "Tab"};
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t plus = accelerator.find('+', at);
        parts.push_back(accelerator.substr(at, plus - at));
        if (plus == std::string_view::npos) break;
        at = plus + 1;
    }
    const std::string_view key = parts.back();
    parts.pop_back();
    const bool single = key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z'));
    std::set<std::string_view> seen;
    for (const auto part : parts) {
        if (modifiers.count(part) == 0 || !seen.insert(part).second) return false;
    }
    return !parts.empty() && (single || named.count(key) == 1);
}

// Every item a user can choose reaches the menu-event handler by an id of its own (what each id
// does is menu_actions_test's), no key chooses two items, and the desktop's standard items come
// once each and carry nothing of the shell's.
TEST(ApplicationMenu, EveryChoiceHasItsOwnIdAndEveryKeyOneChoice) {
    const auto bar = application_menu(this_build());
    std::set<std::string> ids;
    std::set<std::string> keys;
    std::multiset<MenuRole> roles;
    for (const auto& submenu : bar.submenus) {
        SCOPED_TRACE(submenu.title);
        EXPECT_FALSE(submenu.items.empty());
        for (const auto& item : submenu.items) {
            if (item.kind == Kind::standard) {
                EXPECT_TRUE(item.id.empty());
                EXPECT_FALSE(item.accelerator.has_value());
                roles.insert(item.role);
            }
            if (item.kind != Kind::normal) continue;
            EXPECT_TRUE(std::regex_match(item.id, std::regex("[a-z]+(-[a-z]+)*"))) << item.id;
            EXPECT_TRUE(ids.insert(item.id).second) << "two items with the id " << item.id;
            EXPECT_TRUE(item.enabled) << item.id;
            if (!item.accelerator) continue;
            EXPECT_TRUE(well_formed(*item.accelerator)) << item.id << ": " << *item.accelerator;
            EXPECT_TRUE(keys.insert(*item.accelerator).second) << "two items on " << *item.accelerator;
        }
    }
    for (int role = 0; role <= static_cast<int>(MenuRole::bring_all_to_front); ++role) {
        EXPECT_EQ(roles.count(static_cast<MenuRole>(role)), 1U) << "standard role " << role;
    }
    for (const char* broken : {"CmdOrCtrl+q", "Ctrl", "Q", "CmdOrCtrl+Shift+Shift+Q", "CmdOrCtl+Q", "CmdOrCtrl+"}) {
        EXPECT_FALSE(well_formed(broken)) << broken;
    }
}

// The Go submenu after Back, Forward and Home, and the File submenu's New Quote, are the
// navigation rows as they are: a table with fewer rows gives fewer items and changes nothing else.
TEST(ApplicationMenu, GoItemsAndNewQuoteAreTheNavigationRows) {
    const auto normal_items = [](const platform::Submenu& submenu) {
        std::vector<MenuItem> items;
        for (const auto& item : submenu.items) {
            if (item.kind == Kind::normal) items.push_back(item);
        }
        return items;
    };
    const std::span<const config::GoDestination> rows = config::kGoDestinations;
    ASSERT_EQ(rows.size(), 11U);
    const auto bar = application_menu(this_build());
    const auto go = normal_items(bar.submenus[4]);
    ASSERT_EQ(go.size(), 13U);
    EXPECT_EQ(go[0].id, "go-back");
    EXPECT_EQ(go[1].id, "go-forward");
    EXPECT_EQ(go[2].id, "go-home");
    EXPECT_EQ(std::vector<MenuItem>(go.begin() + 3, go.end()), go_items(rows.first(10)));
    const auto new_quote = item_with_id(bar, "new-quote");
    ASSERT_NE(new_quote, nullptr);
    EXPECT_EQ(*new_quote, go_items(rows.subspan(10)).front());
    EXPECT_EQ(normal_items(bar.submenus[1]).at(1), *new_quote) << "in File, after New Tab";

    MenuInputs fewer = this_build();
    fewer.rows = rows.first(2);
    auto shorter = application_menu(fewer);
    const auto shorter_go = normal_items(shorter.submenus[4]);
    EXPECT_EQ(std::vector<MenuItem>(shorter_go.begin() + 3, shorter_go.end()), go_items(rows.first(2)));
    EXPECT_EQ(item_with_id(shorter, "new-quote"), nullptr);
    // Without the row items both bars are one.
    auto trimmed = bar;
    for (auto* menu : {&trimmed, &shorter}) {
        for (auto& submenu : menu->submenus) {
            std::erase_if(submenu.items, [&rows](const MenuItem& item) {
                return std::any_of(rows.begin(), rows.end(), [&item](const auto& row) { return row.id == item.id; });
            });
        }
    }
    EXPECT_EQ(trimmed, shorter);
}

// The titles the shell writes itself, and the keys shown beside them: every item that is not a
// navigation row, each exactly as the user reads it (the rows' texts are the table's: see
// ShortcutSummary and config_test).
TEST(ApplicationMenu, TitlesAndKeysTheShellWritesItself) {
    const auto bar = application_menu(this_build());
    const std::map<std::string, std::string> shown{
        {"settings", "Settings\u2026  CmdOrCtrl+Comma"},
        {"notifications-toggle", "Incoming Call Notifications\u2026"},
        {"updates", "Check for Updates\u2026"},
        {"quit", "Quit Tarnwick App  CmdOrCtrl+Q"},
        {"tab-new", "New Tab  CmdOrCtrl+T"},
        {"tab-close", "Close Tab  CmdOrCtrl+W"},
        {"close-window", "Close Window  CmdOrCtrl+Shift+W"},
        {"print", "Print\u2026  CmdOrCtrl+P"},
        {"zoom-in", "Zoom In  CmdOrCtrl+Shift+Equal"},
        {"zoom-out", "Zoom Out  CmdOrCtrl+Minus"},
        {"zoom-reset", "Actual Size  CmdOrCtrl+0"},
        {"reload", "Reload  CmdOrCtrl+R"},
        {"go-back", "Back  CmdOrCtrl+BracketLeft"},
        {"go-forward", "Forward  CmdOrCtrl+BracketRight"},
        {"go-home", "Home  CmdOrCtrl+Shift+H"},
        {"tab-next", "Show Next Tab  Ctrl+Tab"},
        {"tab-previous", "Show Previous Tab  Ctrl+Shift+Tab"},
        {"show", "Show Tarnwick App"},
        {"help-docs", "Tarnwick App Help  CmdOrCtrl+Shift+Slash"},
        {"help-changelog", "What\u2019s New"},
        {"help-shortcuts", "Keyboard Shortcuts"},
        {"support", "Tarnwick Support\u2026"},
        {"diagnostics", "Diagnostics\u2026"},
        {"copy-diagnostics", "Copy Diagnostics"},
    };
    std::map<std::string, std::string> found;
    std::map<MenuRole, std::string> standard_titles;
    for (const auto& submenu : bar.submenus) {
        for (const auto& item : submenu.items) {
            if (item.kind == Kind::standard && !item.title.empty()) standard_titles[item.role] = item.title;
            if (item.kind != Kind::normal || config::go_destination(item.id)) continue;
            found[item.id] = item.title + (item.accelerator ? "  " + *item.accelerator : "");
        }
    }
    EXPECT_EQ(found, shown);
    EXPECT_EQ(standard_titles, (std::map<MenuRole, std::string>{{MenuRole::about, "About Tarnwick App"},
                                                                {MenuRole::hide, "Hide Tarnwick App"}}));
}

TEST(ApplicationMenu, WithoutAProductNameTheFixedNameFillsEveryNamedTitle) {
    MenuInputs inputs = this_build();
    inputs.product_name.reset();
    const auto bar = application_menu(inputs);
    EXPECT_EQ(bar.submenus[0].title, "Tarnwick");
    EXPECT_EQ(bar.about_name, "Tarnwick");
    std::multiset<std::string> titles;
    for (const auto& submenu : bar.submenus) {
        for (const auto& item : submenu.items) titles.insert(item.title);
    }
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
    const auto linux_bar = for_desktop(application_menu(this_build()), [](MenuRole r) {
        return r != MenuRole::hide && r != MenuRole::hide_others && r != MenuRole::show_all;
    });
    EXPECT_EQ(describe(linux_bar.submenus[0]),
              (std::vector<std::string>{
                  role(MenuRole::about) + "About Tarnwick App", "---", "settings|Settings\u2026|CmdOrCtrl+Comma|on",
                  "notifications-toggle|Incoming Call Notifications\u2026||on", "updates|Check for Updates\u2026||on",
                  "---", "quit|Quit Tarnwick App|CmdOrCtrl+Q|on"}));
    // A submenu that loses its leading or trailing items keeps no separator at either end.
    const auto bare = for_desktop(application_menu(this_build()), [](MenuRole) { return false; });
    EXPECT_EQ(describe(bare.submenus[2]), std::vector<std::string>{});
    EXPECT_EQ(describe(bare.submenus[5]).front(), "tab-next|Show Next Tab|Ctrl+Tab|on");
    EXPECT_EQ(describe(bare.submenus[5]).back(), "show|Show Tarnwick App||on");
}

TEST(ApplicationMenu, InstalledBarSendsItemIdsAndAFailedItemInstallsNothing) {
    fake::FakeAppMenu facility;
    facility.missing_roles = {MenuRole::hide, MenuRole::hide_others, MenuRole::show_all};
    std::vector<std::string> events;
    ASSERT_TRUE(
        install_application_menu(facility, this_build(), [&events](const std::string& id) { events.push_back(id); }));
    ASSERT_TRUE(facility.installed);
    EXPECT_EQ(facility.installed->submenus[0].items.size(), 7U);
    EXPECT_TRUE(facility.activate("go-inbox"));
    EXPECT_TRUE(facility.activate("quit"));
    EXPECT_EQ(events, (std::vector<std::string>{"go-inbox", "quit"}));

    fake::FakeAppMenu refusing;
    refusing.refuse_id = "go-reporting";
    const auto refused = install_application_menu(refusing, this_build(), [](const std::string&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A menu item could not be created.");
    EXPECT_FALSE(refusing.installed);
}

TEST(ApplicationMenu, StatusBarGoItemsFollowTheTable) {
    const auto items = tray_go_items();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0], MenuItem::normal("go-inbox", "Inbox"));
    EXPECT_EQ(items[1], MenuItem::normal("go-tasks", "Tasks"));
    EXPECT_EQ(items[2], MenuItem::normal("go-comms", "Comms"));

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
    symbols.primary_modifier = "\u2318";
    symbols.shift_modifier = "\u21e7";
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
    EXPECT_EQ(shortcut_summary(platform::texts(), plain),
              "Ctrl+[  Back\nCtrl+]  Forward\nCtrl+Shift+H  Home\nCtrl+Ctrl+Tab  X\nCtrl+R  Reload\nCtrl+,  Settings");
}

TEST(MenuTitles, DoubledAmpersandShowsOnceAndUnderscoresShowLiterally) {
    struct Case {
        const char* title;
        const char* shown;
        const char* label;
    };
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
