/*
 * Tests for the tray: the preferences document and its parser, loading and storing the
 * keep-running flag as real files, the start-up choice between hidden, minimised and visible, the
 * status menu's entries, and the tray actions. The actions run against a fake desktop, status icon
 * and window frame. The TrayActionsTest fixture installs the icon before each test with its config
 * folder inside a TempDir, so stored preferences are real files removed at the end. Menus are
 * compared by entry id, and platform notices appear only after desktop.run_pending() drains the
 * posted work.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_desktop.hpp"
#include "fake/fake_status_icon.hpp"
#include "fake/fake_window_frame.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "menus/keep_running_file.hpp"
#include "menus/model/tray_preferences.hpp"
#include "menus/tray.hpp"
#include "menus/tray_actions.hpp"
#include "unit/temp_dir.hpp"

namespace tarnwick::tray {
namespace {

using platform::StatusMenuItem;
using testing_files::TempDir;

// The accepted forms are an object whose only member is keepRunning with a boolean, or a
// one-element array holding a boolean, with whitespace around them. Extra or duplicate members,
// other types, another letter case, trailing text and empty input all give no value.
TEST(TrayPreferencesTest, ReadsExactlyOneBooleanMember) {
    const struct {
        std::string text;
        std::optional<bool> value;
    } cases[] = {
        {R"({"keepRunning":false})", false},
        {R"({"keepRunning":true})", true},
        {" \n\t{ \"keepRunning\" : false }\r\n", false},
        {R"([false])", false},
        {R"([true])", true},
        {R"({})", std::nullopt},
        {R"({"keepRunning":false,"other":1})", std::nullopt},
        {R"({"keepRunning":false,"keepRunning":false})", std::nullopt},
        {R"({"keepRunning":"false"})", std::nullopt},
        {R"({"keepRunning":null})", std::nullopt},
        {R"({"keepRunning":0})", std::nullopt},
        {R"({"KeepRunning":false})", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({"keepRunning":false}x)", std::nullopt},
        {R"({"keepRunning":false}{})", std::nullopt},
        {R"([false,false])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = read_preferences(c.text);
        // Converts the result to optional<bool> so it can be compared with the nullopt cases.
        EXPECT_EQ(value.has_value() ? std::optional<bool>(*value) : std::nullopt, c.value) << c.text;
    }
    EXPECT_EQ(write_preferences(true), R"({"keepRunning":true})");
    // 21 bytes is exactly {"keepRunning":false}: the writer emits no whitespace.
    EXPECT_EQ(write_preferences(false).size(), 21u);
    EXPECT_EQ(read_preferences(write_preferences(false)).value(), false);
}

// The file is desktop-preferences.json inside the given folder.
TEST(TrayPreferencesTest, LoadsUpTo1024BytesAndFallsBackToKeepRunning) {
    TempDir temp;
    const std::string document = R"({"keepRunning":false})";
    // The valid document padded with spaces to exactly 1024 bytes is still read, giving false.
    temp.write("desktop-preferences.json", document + std::string(1024 - document.size(), ' '));
    EXPECT_FALSE(load_keep_running(temp.path()));
    // At 1025 bytes the file is rejected and the default, keep running, applies.
    temp.write("desktop-preferences.json", document + std::string(1025 - document.size(), ' '));
    EXPECT_TRUE(load_keep_running(temp.path()));
    temp.write("desktop-preferences.json", R"({"keepRunning":false)");
    EXPECT_TRUE(load_keep_running(temp.path())) << "a truncated file";
    // A folder that does not exist, and no folder at all, both fall back to true.
    EXPECT_TRUE(load_keep_running(temp.file("missing")));
    EXPECT_TRUE(load_keep_running(std::nullopt));
    EXPECT_FALSE(preferences_path(std::nullopt).has_value());

    temp.write("desktop-preferences.json", "[false]");
    // load_into writes the loaded value into a guarded flag.
    GuardedMutex<bool> flag{true};
    load_into(flag, temp.path());
    EXPECT_FALSE(*flag.lock());
    GuardedMutex<bool> poisoned{true};
    // A poisoned flag keeps its old value.
    poisoned.poison_for_testing();
    load_into(poisoned, temp.path());
    EXPECT_TRUE(*poisoned.lock()) << "a poisoned flag ignores the load";
}

TEST(TrayPreferencesTest, StoresThroughAFlushedTemporaryFileInAPrivateFolder) {
    TempDir temp;
    // A nested folder that does not exist yet: storing creates it.
    const std::string dir = temp.file("config/app");
    ASSERT_TRUE(store_keep_running(dir, false).has_value());
    EXPECT_EQ(temp.read("config/app/desktop-preferences.json"), R"({"keepRunning":false})");
    EXPECT_FALSE(load_keep_running(dir));
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The created folder is private to the user, with mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A write cut short leaves only the temporary file: the stored value is unchanged.
    temp.write("config/app/desktop-preferences.pending.json", R"({"keepRu)");
    EXPECT_FALSE(load_keep_running(dir));
    ASSERT_TRUE(store_keep_running(dir, true).has_value());
    EXPECT_TRUE(load_keep_running(dir));
    // The write went through a fresh temporary of its own; the leftover is the start-up
    // clean-up's.
    EXPECT_EQ(temp.read("config/app/desktop-preferences.pending.json"), R"({"keepRu)");
    // With no folder, storing fails instead of writing anywhere.
    EXPECT_FALSE(store_keep_running(std::nullopt, true).has_value());
}

TEST(TrayStartTest, OnlyTheExactArgumentStartsHidden) {
    const struct {
        std::vector<std::string> args;
        bool hidden;
    } cases[] = {
        {{"/usr/bin/tarnwick", "--hidden"}, true},
        {{"--hidden"}, true},
        {{"/usr/bin/tarnwick", "--hidden=1"}, false},
        {{"/usr/bin/tarnwick", "--HIDDEN"}, false},
        {{"/usr/bin/tarnwick", "--hidden "}, false},
        {{"/usr/bin/tarnwick", "-hidden"}, false},
        {{"/usr/bin/tarnwick", std::string("--hidden\0", 9)}, false},
        {{"/usr/bin/tarnwick"}, false},
    };
    // Only the exact "--hidden" counts, in any position, including as the only argument.
    // args.back() names the failing case.
    for (const auto& c : cases) EXPECT_EQ(started_hidden(c.args), c.hidden) << c.args.back();
    // Without a tray host nothing could bring a hidden window back: it starts minimised.
    EXPECT_EQ(start_mode(true, true), StartMode::hidden);
    EXPECT_EQ(start_mode(true, false), StartMode::minimized);
    EXPECT_EQ(start_mode(false, false), StartMode::visible);
    // background_steps gives {true, true, false} with a host, {true, false, true} without one, and
    // all false when the first argument is false.
    EXPECT_EQ(background_steps(true, true), (BackgroundSteps{true, true, false}));
    EXPECT_EQ(background_steps(true, false), (BackgroundSteps{true, false, true}));
    EXPECT_EQ(background_steps(false, true), (BackgroundSteps{false, false, false}));
}

// The ids of the entries a user can choose, in no particular order: where an entry sits and the
// separators between entries are layout.
std::multiset<std::string> ids(const std::vector<StatusMenuItem>& items) {
    // A multiset, so an id listed twice shows up as an extra count rather than being merged.
    std::multiset<std::string> out;
    for (const auto& item : items) {
        if (item.kind != StatusMenuItem::Kind::separator) out.insert(item.id);
    }
    return out;
}

// Returns the first selectable entry with this id. On a miss it records a non-fatal failure and
// returns a default item, so the test goes on.
StatusMenuItem entry(const std::vector<StatusMenuItem>& items, std::string_view id) {
    for (const auto& item : items) {
        if (item.kind != StatusMenuItem::Kind::separator && item.id == id) return item;
    }
    ADD_FAILURE() << "no entry " << id;
    return {};
}

TEST(TrayMenuTest, ListsTheItemsWithTheirStatesAndLeavesOutMissingRoutes) {
    // The state holds the product name, keep-running, the launch-at-login query result (nullopt
    // here, a failed query) and notifications.
    const auto items = menu({"Tarnwick App", true, std::nullopt, true});
    EXPECT_EQ(ids(items),
              (std::multiset<std::string>{"tray-open", "go-inbox", "go-tasks", "go-comms", "new-quote",
                                          "tray-keep-running", "tray-open-at-login", "notifications-toggle", "quit"}));
    EXPECT_EQ(entry(items, "tray-open").text, "Open Tarnwick App");
    EXPECT_EQ(entry(items, "tray-open").accelerator, "CmdOrCtrl+O");
    EXPECT_EQ(entry(items, "go-tasks").text, "Tasks");
    EXPECT_TRUE(entry(items, "go-tasks").accelerator.empty()) << "the tray's Go items carry no key";
    EXPECT_EQ(entry(items, "tray-keep-running"), (StatusMenuItem{StatusMenuItem::Kind::check, "tray-keep-running",
                                                                 "Keep Running When Window Closes", "", true}));
    EXPECT_FALSE(entry(items, "tray-open-at-login").checked) << "a failed launch-at-login query shows no mark";
    EXPECT_TRUE(entry(items, "notifications-toggle").checked);
    EXPECT_EQ(entry(items, "quit").text, "Quit Tarnwick App");
    EXPECT_EQ(entry(items, "quit").accelerator, "CmdOrCtrl+Q");

    // The route lookup drops any entry for which it returns nullopt. Its label "R&&D" is shown
    // with the doubled ampersand collapsed, as "R&D".
    const auto plain = menu({"", false, true, false}, [](std::string_view id) -> std::optional<config::GoDestination> {
        if (id == "go-tasks") return std::nullopt;
        return config::GoDestination{id, "R&&D", "/x", std::nullopt};
    });
    EXPECT_EQ(ids(plain).count("go-tasks"), 0U);
    EXPECT_EQ(ids(plain).count("go-comms"), 1U);
    EXPECT_EQ(entry(plain, "go-inbox").text, "R&D");
    // An empty product name falls back to "Tarnwick" in both the open and quit texts.
    EXPECT_EQ(entry(plain, "tray-open").text, "Open Tarnwick");
    EXPECT_EQ(entry(plain, "quit").text, "Quit Tarnwick");
    EXPECT_FALSE(entry(plain, "tray-keep-running").checked);
    EXPECT_TRUE(entry(plain, "tray-open-at-login").checked);
}

// A desktop whose launch-at-login facility can fail.
class LoginDesktop : public fake::FakeDesktop {
public:
    // Records every requested change before deciding whether to fail. Query and change failures
    // are switched separately.
    Result<void> set_launch_at_login(bool enabled) override {
        changes.push_back(enabled);
        if (fail_change) return fail("The login item could not be changed.");
        return FakeDesktop::set_launch_at_login(enabled);
    }
    Result<bool> launch_at_login() override {
        if (fail_query) return fail("The login item is unknown.");
        return FakeDesktop::launch_at_login();
    }
    std::vector<bool> changes;
    bool fail_query = false;
    bool fail_change = false;
};

class TrayActionsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so desktop and clock exist before app. The icon's
    // handler records each chosen id in chosen.
    TrayActionsTest() : app(desktop, clock) {
        app.manage<TrayState>();
        app.manage<dialogs::DialogState>();
        links.icon = &icon;
        links.config_dir = temp.file("config");
        links.texts = platform::texts();
        EXPECT_TRUE(install_icon(app, links, [this](const std::string& id) { chosen.push_back(id); }).has_value());
    }
    // Reads the entry from the menu the icon last received. value() expects the id to be present.
    bool checked(const std::string& id) const { return icon.item(id).value().checked; }

    TempDir temp;
    LoginDesktop desktop;
    fake::ManualClock clock;
    App app;
    fake::FakeStatusIcon icon;
    IconLinks links;
    std::vector<std::string> chosen;
};

TEST_F(TrayActionsTest, InstallsTheIconWithTheProductNameFallback) {
    EXPECT_EQ(icon.id, "tarnwick");
    // With no compiled context, the tooltip is the product name.
    EXPECT_EQ(icon.tooltip, "Tarnwick") << "no compiled context in this test";
    // With no stored preferences file, keep-running starts checked.
    EXPECT_TRUE(checked("tray-keep-running"));
    icon.handler("quit");
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit"}));
    // Installing fails when the icon refuses, and also when there is no icon.
    icon.fail_install = true;
    EXPECT_FALSE(install_icon(app, links, nullptr).has_value());
    links.icon = nullptr;
    EXPECT_FALSE(install_icon(app, links, nullptr).has_value());
}

TEST_F(TrayActionsTest, AFailedLoginChangeShowsTheNoticeAndStillRefreshes) {
    // The first toggle asks the desktop to enable, and the second to disable.
    toggle_open_at_login(app, links);
    EXPECT_EQ(desktop.changes, (std::vector<bool>{true}));
    EXPECT_TRUE(checked("tray-open-at-login"));
    toggle_open_at_login(app, links);
    EXPECT_EQ(desktop.changes.back(), false);
    EXPECT_FALSE(checked("tray-open-at-login"));

    // A main window exists here before the notice below is shown.
    desktop.add_window("main");
    desktop.fail_change = true;
    desktop.fail_query = true;
    const int sets = icon.menu_sets;
    toggle_open_at_login(app, links);
    // A failed query is treated as off, so the toggle enables.
    EXPECT_EQ(desktop.changes.back(), true) << "a failed query makes the toggle enable";
    // The menu is still set once even though the change failed.
    EXPECT_EQ(icon.menu_sets, sets + 1);
    // The mark stays off because the query still fails.
    EXPECT_FALSE(checked("tray-open-at-login"));
    // The notice is posted and appears only once pending work runs.
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, "Tarnwick");
    EXPECT_EQ(desktop.boxes[0].box.text,
              "Open at Login could not be changed. Check the startup applications in your desktop's settings.");
}

TEST_F(TrayActionsTest, KeepRunningFlipsStoresAndRecordsAndAFailedWriteIsSaid) {
    desktop.add_window("main");
    // The default true flips to false in the app state, the menu, the stored file, and the
    // scheduling flag in links.
    toggle_keep_running(app, links);
    EXPECT_FALSE(keep_running(app));
    EXPECT_FALSE(checked("tray-keep-running"));
    EXPECT_FALSE(load_keep_running(links.config_dir));
    EXPECT_EQ(*links.scheduling.lock(), false);

    // A file where the folder should be: the write fails, the flag and the menu still change.
    temp.write("blocked", "");
    links.config_dir = temp.file("blocked");
    // Drains the first toggle's work, showing that a successful store posted no notice.
    desktop.run_pending();
    EXPECT_TRUE(desktop.boxes.empty()) << "a stored switch says nothing";
    toggle_keep_running(app, links);
    EXPECT_TRUE(keep_running(app));
    EXPECT_TRUE(checked("tray-keep-running"));
    // The file under the original folder still holds false.
    EXPECT_FALSE(load_keep_running(temp.file("config"))) << "the stored value stays";
    // ...and the user is told that the switch lasts only for this run.
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, "Tarnwick");
    EXPECT_EQ(desktop.boxes[0].box.text, kKeepRunningNotSaved);

    // A poisoned flag cannot change, yet the toggle still refreshes the menu, and the value stays
    // true.
    app.state<TrayState>().keep_running.poison_for_testing();
    const int sets = icon.menu_sets;
    toggle_keep_running(app, links);
    EXPECT_EQ(icon.menu_sets, sets + 1) << "a poisoned flag still refreshes";
    EXPECT_TRUE(keep_running(app));
}

TEST_F(TrayActionsTest, RefreshFromAnotherThreadIsPostedAndAFailedSetKeepsTheMenu) {
    // A refresh from another thread only posts its work. The menu count taken after the join rises
    // only when run_pending runs that one task.
    std::thread([this] { refresh(app, links); }).join();
    const int sets = icon.menu_sets;
    EXPECT_EQ(desktop.run_pending(), 1);
    EXPECT_EQ(icon.menu_sets, sets + 1);
    const auto before = icon.menu;
    icon.fail_set_menu = true;
    // The flag is changed so that a new menu would differ. Because setting the menu fails, the
    // icon keeps the previous one.
    app.state<TrayState>().keep_running.lock().operator*() = false;
    refresh(app, links);
    EXPECT_EQ(icon.menu, before);
}

TEST_F(TrayActionsTest, HidingSavesTheGeometryThenHidesOrMinimisesWithoutAHost) {
    auto& window = desktop.add_window("main");
    auto frame = std::make_shared<fake::FakeWindowFrame>();
    // Geometry is saved to window.json, then the window is hidden but not minimised.
    hide_to_background(app, links, frame);
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(frame->minimized);
    EXPECT_TRUE(std::filesystem::exists(*links.config_dir + "/window.json"));

    window.visible = true;
    // Without a tray host the window stays visible and its frame is minimised instead.
    icon.host = false;
    hide_to_background(app, links, frame);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(frame->minimized);

    // Without a main window there is nothing to hide, and nothing fails.
    desktop.remove_window("main");
    // With no main window and a null frame, the call simply returns.
    hide_to_background(app, links, nullptr);
}

}  // namespace
}  // namespace tarnwick::tray
