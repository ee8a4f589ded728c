// The GTK backend against a real display and session bus. Each test owns the process's one
// desktop and main loop, so tests/e2e/test_backend.py runs every test in a process of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ipc_scheme.hpp"
#include "platform/gtk/autostart.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/linux/desktop_entry.hpp"

namespace tarnwick::gtk {
namespace {

using platform::BoxResult;
using platform::LoopEvent;
using platform::LoopEventKind;

// GtkDesktop takes a mutable argv, so the program name lives in a writable array; argc is 1,
// followed by a null terminator.
char kProgram[] = "tarnwick-backend-test";
char* kArgv[] = {kProgram, nullptr};

// Turns a loop event into the text the tests compare logs against. An exit request shows its code
// or "none", for example "exit-requested:7".
std::string describe(const LoopEvent& event) {
    switch (event.kind) {
        case LoopEventKind::Ready:
            return "ready";
        case LoopEventKind::Exit:
            return "exit";
        case LoopEventKind::Reopen:
            return "reopen";
        case LoopEventKind::ExitRequested: {
            const auto code = event.exit_request->code();
            return "exit-requested:" + (code ? std::to_string(*code) : std::string("none"));
        }
    }
    // Reached only by a kind outside the four cases of the switch.
    return "?";
}

// Polls check on the main loop every 10 ms until it holds, then runs then. A check that never
// holds fails the test and ends the loop, so a broken backend cannot hang the run.
struct Waiter {
    // Polled on each tick; then runs once, when check first holds.
    std::function<bool()> check;
    std::function<void()> then;
    // Named in the failure message when the deadline passes.
    std::string what;
    // The desktop that is asked to exit when the wait gives up.
    GtkDesktop* desktop;
    // Monotonic time in microseconds after which the wait fails.
    gint64 deadline;
};

// Moves then out and frees the waiter before calling it, so then may itself call when and chain a
// further wait. On every path that removes the source, the waiter is freed exactly once.
gboolean poll_waiter(gpointer data) {
    auto* waiter = static_cast<Waiter*>(data);
    if (waiter->check()) {
        auto then = std::move(waiter->then);
        delete waiter;
        then();
        return G_SOURCE_REMOVE;
    }
    // Past the deadline the test fails and the loop is asked to end with 98, so run returns and
    // any check for a zero exit code fails as well.
    if (g_get_monotonic_time() > waiter->deadline) {
        ADD_FAILURE() << "gave up waiting for " << waiter->what;
        waiter->desktop->request_exit(98);
        delete waiter;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The waiter lives on the heap and is owned by its timeout source. The deadline is 30 *
// G_USEC_PER_SEC, that is 30 seconds from now, checked every 10 ms.
void when(GtkDesktop& desktop, std::string what, std::function<bool()> check, std::function<void()> then) {
    auto* waiter = new Waiter{std::move(check), std::move(then), std::move(what), &desktop,
                              g_get_monotonic_time() + 30 * G_USEC_PER_SEC};
    g_timeout_add(10, &poll_waiter, waiter);
}

// The label "main" is the name tests look windows up by, and the title "Backend Test" is what
// press_shown_keys uses to find the window.
platform::MainWindowOptions window_options(bool visible) {
    platform::MainWindowOptions options;
    options.label = "main";
    options.url = "about:blank";
    options.title = "Backend Test";
    options.visible = visible;
    options.width = 800;
    options.height = 600;
    options.min_width = 400;
    options.min_height = 300;
    options.data_store_id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return options;
}

// Answers "probe:" with a page holding one same-document iframe, recording each request.
void serve_framed_page(GtkDesktop& desktop, std::vector<std::string>& probes) {
    // Records every request to the scheme, both the page's own and any later navigation to probe:.
    // A test that navigates to a result URL therefore finds it as the second entry.
    desktop.register_uri_scheme("probe", [p = &probes](const std::string& uri) {
        p->push_back(uri);
        return platform::SchemeResponse{
            200, "OK", "text/html", {}, "<p>top</p><iframe srcdoc='<p>inner</p>'></iframe>"};
    });
}

// A hidden window that records the URLs of its page starts and finishes.
platform::MainWindowOptions recording_options(std::vector<std::string>& started, std::vector<std::string>& finished) {
    // A hidden window whose hooks push through pointers into the caller's vectors, so those
    // vectors must outlive the run.
    auto options = window_options(false);
    options.handlers.page_started = [s = &started](const std::string& url) { s->push_back(url); };
    options.handlers.page_finished = [f = &finished](const std::string& url) { f->push_back(url); };
    return options;
}

bool is_a(GtkWidget* widget, GType type) {
    return g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(widget), type) != FALSE;
}

// The one visible toplevel of the type, or null.
GtkWidget* find_toplevel(GType type) {
    // The list holds the toplevels unowned, so only the list is freed. When several visible
    // windows match, the last one listed wins.
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        if (is_a(widget, type) && gtk_widget_get_visible(widget) != FALSE) found = widget;
    }
    g_list_free(all);
    return found;
}

// Tries the standard responses and then the plain ids 1 to 3. It compares the label as GTK holds
// it, mnemonic underscore included ("_OK").
GtkWidget* button_labelled(GtkWidget* dialog, const std::string& label) {
    for (const int response :
         {int{GTK_RESPONSE_OK}, int{GTK_RESPONSE_CANCEL}, int{GTK_RESPONSE_YES}, int{GTK_RESPONSE_NO}, 1, 2, 3}) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(as<GtkDialog>(dialog), response);
        if (button == nullptr) continue;
        const gchar* text = gtk_button_get_label(as<GtkButton>(button));
        if (text != nullptr && label == text) return button;
    }
    return nullptr;
}

// A missing file reads as "".
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Work posted or waited for runs after the lambda that set it up has returned and been freed, so
// such work captures what it needs by value (pointers to the test's own locals), never [&].

// ---- The loop ---------------------------------------------------------------------------------

TEST(GtkLoop, PostQueuesForTheMainThreadAndStopsWhenTheLoopEnds) {
    // Checks four things: setup runs before Ready, a post from the main thread is queued rather
    // than run inline, a post from another thread runs on the main thread, and once an exit is
    // allowed, later posts are refused.
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> log;
    bool ran = false;
    GtkDesktop* d = &desktop;
    std::vector<std::string>* l = &log;
    const int code = desktop.run(
        [&]() -> Result<void> {
            log.push_back("setup");
            EXPECT_TRUE(desktop.post([l, r = &ran] {
                *r = true;
                l->push_back("posted-on-main");
            }));
            EXPECT_FALSE(ran) << "post ran the task inside the caller";
            // The thread is joined before setup returns, so its post is queued behind the first
            // one.
            std::thread([d, l] {
                EXPECT_FALSE(d->is_main_thread());
                EXPECT_TRUE(d->post([d, l] {
                    EXPECT_TRUE(d->is_main_thread());
                    l->push_back("posted-from-thread");
                    // On the main thread the request delivers ExitRequested before it returns, so
                    // the log shows "exit-requested:7" ahead of "refused".
                    d->request_exit(7);
                    // Queued behind the allowed exit: dropped, never run.
                    l->push_back(d->post([l] { l->push_back("after-exit"); }) ? "accepted" : "refused");
                }));
            }).join();
            return {};
        },
        [&](const LoopEvent& event) { log.push_back(describe(event)); });
    // The allowed request's code is what run returns.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"setup", "ready", "posted-on-main", "posted-from-thread",
                                             "exit-requested:7", "refused", "exit"}));
    // After run has returned, posting is refused too.
    EXPECT_FALSE(desktop.post([] {}));
}

TEST(GtkLoop, TimersRunOnTheMainThreadInDueOrderAndStopWhenTheLoopEnds) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> log;
    GtkDesktop* d = &desktop;
    std::vector<std::string>* l = &log;
    using std::chrono::milliseconds;
    const int code = desktop.run(
        [&]() -> Result<void> {
            // Made in the order they are due, so a busy loop that finds several due at once
            // still runs them in this order.
            EXPECT_TRUE(desktop.post_delayed(milliseconds(0), [l] { l->push_back("0 ms"); }));
            EXPECT_TRUE(log.empty()) << "a timer of no delay ran inside the caller";
            std::thread([d, l] {
                // Made from another thread; the timer must still run on the main thread.
                EXPECT_TRUE(d->post_delayed(milliseconds(10), [d, l] {
                    EXPECT_TRUE(d->is_main_thread());
                    l->push_back("10 ms");
                }));
            }).join();
            EXPECT_TRUE(desktop.post_delayed(milliseconds(30), [l] { l->push_back("30 ms"); }));
            // The exit at 60 ms ends the loop, so the hour-long timer never fires and is absent
            // from the log.
            EXPECT_TRUE(desktop.post_delayed(milliseconds(60), [d] { d->request_exit(0); }));
            EXPECT_TRUE(desktop.post_delayed(std::chrono::seconds(3600), [l] { l->push_back("late"); }));
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"0 ms", "10 ms", "30 ms"}));
    // After the loop, new timers are refused.
    EXPECT_FALSE(desktop.post_delayed(milliseconds(0), [] {}));
}

// The event handler prevents the first request. The second, made from another thread, is delivered
// later on the main loop, which is why "after-requests" comes before "exit-requested:4".
TEST(GtkLoop, ExitRequestsCanBePreventedAndArePostedFromOtherThreads) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> log;
    bool prevent_next = true;
    const int code = desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop, l = &log] {
                d->request_exit(3);  // prevented
                // The thread is joined at once, so its request is already pending before this task
                // goes on.
                std::thread([d] { d->request_exit(4); }).join();
                l->push_back("after-requests");
            });
            return {};
        },
        [&](const LoopEvent& event) {
            log.push_back(describe(event));
            if (event.kind == LoopEventKind::ExitRequested) {
                EXPECT_TRUE(desktop.is_main_thread());
                if (prevent_next) {
                    prevent_next = false;
                    event.exit_request->prevent();
                }
            }
        });
    // The code is 4, because the prevented request's 3 is never used.
    EXPECT_EQ(code, 4);
    EXPECT_EQ(log,
              (std::vector<std::string>{"ready", "exit-requested:3", "after-requests", "exit-requested:4", "exit"}));
}

// Answers the start-failure box as the user would; a child that shows none within 10 s ends
// with 5.
gboolean answer_start_failure_box(gpointer data) {
    auto* ticks = static_cast<int*>(data);
    // Called every 50 ms, so 200 ticks is the 10 s limit. It answers OK on every visible message
    // dialog it finds, at each tick.
    if (++*ticks > 200) std::_Exit(5);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) != FALSE) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
        }
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
}

TEST(GtkLoop, SetupFailureEndsWith101AndNoExitEvent) {
    // Checked in a child: the failure ends the process once its box is answered.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);  // NOLINT: keep the test log clean
        // Only stdout is sent to /dev/null; stderr still reaches the log.
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        GtkDesktop desktop(1, kArgv);
        int ticks = 0;
        g_timeout_add(50, &answer_start_failure_box, &ticks);
        // Any return from run is a failure: the child then exits 3 or 4, never 101, and exit_seen
        // tells which of the two happened.
        bool exit_seen = false;
        desktop.run([]() -> Result<void> { return fail("No menu today."); },
                    [&](const LoopEvent& event) { exit_seen = exit_seen || event.kind == LoopEventKind::Exit; });
        // _Exit leaves the forked child without running gtest's teardown.
        std::_Exit(exit_seen ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 101 is the status that the setup-failure path ends the process with.
    EXPECT_EQ(WEXITSTATUS(status), 101);
}

// ---- Windows ----------------------------------------------------------------------------------

// ---- Shortcuts --------------------------------------------------------------------------------

TEST(GtkShortcuts, AcceleratorTextsBecomeGtkAccelerators) {
    // "CmdOrCtrl" becomes "<Primary>" while "Ctrl" stays "<Control>". Letter keys must be upper
    // case ("CmdOrCtrl+q" is refused). An unknown modifier, a missing key, empty text and Escape
    // all give no accelerator.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"CmdOrCtrl+Q", "<Primary>q"},
        {"CmdOrCtrl+R", "<Primary>r"},
        {"CmdOrCtrl+Shift+Equal", "<Primary><Shift>equal"},
        {"CmdOrCtrl+BracketLeft", "<Primary>bracketleft"},
        {"CmdOrCtrl+Shift+Slash", "<Primary><Shift>slash"},
        {"Ctrl+Tab", "<Control>Tab"},
        {"CmdOrCtrl+0", "<Primary>0"},
        {"CmdOrCtrl+q", std::nullopt},
        {"Hyper+Q", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"", std::nullopt},
        {"CmdOrCtrl+Escape", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(gtk_accelerator(text), expected) << text;
}

// The bar is installed through the desktop's own facility. Its items and the standard role items
// get their keys, a bar whose key clashes is refused whole, and activations reach the callback in
// order.
TEST(GtkShortcuts, TheDesktopsMenuBarCarriesTheItemsKeysAndZoomInTakesCtrlEqualToo) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> pressed;
    GtkDesktop* d = &desktop;
    std::vector<std::string>* p = &pressed;
    const int code = desktop.run(
        [d, p]() -> Result<void> {
            platform::MenuBar bar;
            bar.submenus.push_back({"View",
                                    platform::SubmenuRole::none,
                                    {platform::MenuItem::normal("reload", "Reload", "CmdOrCtrl+R"),
                                     platform::MenuItem::normal("quit", "Quit", "CmdOrCtrl+Q"),
                                     platform::MenuItem::normal("zoom-in", "Zoom In", "CmdOrCtrl+Shift+Equal")}});
            using platform::MenuRole;
            platform::Submenu edit{"Edit", platform::SubmenuRole::none, {}};
            for (const auto role : {MenuRole::undo, MenuRole::redo, MenuRole::cut, MenuRole::copy, MenuRole::paste,
                                    MenuRole::select_all, MenuRole::full_screen, MenuRole::minimize}) {
                edit.items.push_back(platform::MenuItem::standard(role));
            }
            bar.submenus.push_back(edit);
            EXPECT_TRUE(d->app_menu().install(bar, [p](const std::string& id) { p->push_back(id); }));
            // A bar whose item takes a key of the desktop's own items is refused whole.
            platform::MenuBar clash = bar;
            // CmdOrCtrl+C is the key of the standard copy item, "<Primary>c" in the table below.
            clash.submenus[0].items.push_back(platform::MenuItem::normal("copy-link", "Copy Link", "CmdOrCtrl+C"));
            const auto refused = d->app_menu().install(clash, [](const std::string&) {});
            EXPECT_FALSE(refused.has_value());
            if (!refused) {
                EXPECT_EQ(refused.error(), "Two menu items have the same key combination.");
            }
            (void)d->post([d] {
                auto* app = G_APPLICATION(g_application_get_default());
                EXPECT_NE(app, nullptr);
                gchar** accels = gtk_application_get_accels_for_action(GTK_APPLICATION(app), "app.quit");
                EXPECT_STREQ(accels[0], "<Primary>q");
                g_strfreev(accels);
                // The desktop's usual keys for its own items; none where it has none.
                const std::pair<const char*, const char*> standard[] = {
                    {"app.standard.undo", "<Primary>z"},  {"app.standard.redo", "<Primary><Shift>z"},
                    {"app.standard.cut", "<Primary>x"},   {"app.standard.copy", "<Primary>c"},
                    {"app.standard.paste", "<Primary>v"}, {"app.standard.select-all", "<Primary>a"},
                    {"app.standard.full-screen", "F11"},  {"app.standard.minimize", nullptr},
                };
                // GTK returns an empty array for an action with no key, so minimize's first
                // element is null, which EXPECT_STREQ matches against nullptr.
                for (const auto& [action, shown] : standard) {
                    accels = gtk_application_get_accels_for_action(GTK_APPLICATION(app), action);
                    EXPECT_STREQ(accels[0], shown) << action;
                    g_strfreev(accels);
                }
                accels = gtk_application_get_accels_for_action(GTK_APPLICATION(app), "app.zoom-in");
                ASSERT_NE(accels[0], nullptr);
                EXPECT_STREQ(accels[0], "<Primary><Shift>equal");
                // zoom-in carries two keys: the shown "<Primary><Shift>equal" first, then
                // "<Primary>equal".
                EXPECT_TRUE(g_strv_contains(accels, "<Primary>equal"));
                g_strfreev(accels);
                // Each action is activated by its bare name, and pressed records them in this
                // order.
                g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
                g_action_group_activate_action(G_ACTION_GROUP(app), "reload", nullptr);
                g_action_group_activate_action(G_ACTION_GROUP(app), "zoom-in", nullptr);
                d->request_exit(0);
            });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pressed, (std::vector<std::string>{"quit", "reload", "zoom-in"}));
}

// The keys a person presses for the accelerator the menu shows ("<Primary><Shift>slash" is
// Ctrl, Shift and the "/" key), typed through XTEST into the test's focused window.
void press_shown_keys(const std::string& accelerator) {
    // Turns the accelerator back into the keys that are typed. For "<Primary><Shift>slash",
    // parsing gives keyval slash with Control and Shift, so the xdotool keys are
    // "ctrl+shift+slash".
    guint keyval = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    std::string keys;
    if ((modifiers & GDK_CONTROL_MASK) != 0) keys += "ctrl+";
    if ((modifiers & GDK_SHIFT_MASK) != 0) keys += "shift+";
    if ((modifiers & GDK_MOD1_MASK) != 0) keys += "alt+";
    // gdk_keyval_name gives the key's name, such as "slash" or "Tab".
    keys += gdk_keyval_name(keyval);
    // Finds the window by its exact title "Backend Test" and focuses it with --sync so the keys
    // land in it. --clearmodifiers keeps any held modifiers out of the press.
    const std::string focus =
        "w=$(xdotool search --onlyvisible --name '^Backend Test$' | head -n1) && [ -n \"$w\" ] && "
        "xdotool windowfocus --sync \"$w\" && xdotool key --clearmodifiers " +
        keys;
    gchar* argv[] = {const_cast<gchar*>("sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(focus.c_str()), nullptr};
    gint status = -1;
    // g_spawn_sync blocks the main loop until xdotool exits. The key events are handled only when
    // the loop runs again, so callers wait with when.
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                             nullptr));
    EXPECT_EQ(status, 0) << focus;
}

// Items are pressed one at a time: each step reads the installed accelerator, types it, and waits
// until the callback has recorded that item before going to the next.
TEST(GtkShortcuts, EveryKeyTheMenuShowsFiresItsItemOnARealKeyPress) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> pressed;
    std::function<void(std::size_t)> next;
    // Shifted punctuation and Tab are what GTK delivers differently from the key's name.
    const std::vector<std::pair<std::string, std::string>> items{
        {"help-docs", "CmdOrCtrl+Shift+Slash"},
        {"tab-previous", "Ctrl+Shift+Tab"},
        {"tab-next", "Ctrl+Tab"},
        {"zoom-in", "CmdOrCtrl+Shift+Equal"},
        {"settings", "CmdOrCtrl+Comma"},
        {"go-back", "CmdOrCtrl+BracketLeft"},
        {"go-home", "CmdOrCtrl+Shift+H"},
        {"go-inbox", "CmdOrCtrl+1"},
    };
    const int code = desktop.run(
        [&]() -> Result<void> {
            platform::MenuBar bar;
            platform::Submenu keys{"Keys", platform::SubmenuRole::none, {}};
            // Each item's label is its own id.
            for (const auto& [id, accelerator] : items)
                keys.items.push_back(platform::MenuItem::normal(id, id, accelerator));
            bar.submenus.push_back(std::move(keys));
            auto* p = &pressed;
            if (auto installed = desktop.app_menu().install(bar, [p](const std::string& id) { p->push_back(id); });
                !installed) {
                return installed;
            }
            // The window is shown because the keys go to the focused window.
            auto made = desktop.create_main_window(window_options(true));
            if (!made) return fail(made.error());
            // next presses the key of item index and waits for it. It captures items by value and
            // itself by pointer, because the lambdas it schedules outlive this setup function.
            next = [d = &desktop, p, items, n = &next](std::size_t index) {
                if (index == items.size()) {
                    d->request_exit(0);
                    return;
                }
                // The key pressed is the accelerator read back from GTK, not the item's text. A
                // key that GTK stores differently from its name is thus tried exactly as the menu
                // shows it.
                const std::string action = "app." + items[index].first;
                gchar** accels =
                    gtk_application_get_accels_for_action(GTK_APPLICATION(g_application_get_default()), action.c_str());
                const std::string shown = accels[0] != nullptr ? accels[0] : "";
                g_strfreev(accels);
                press_shown_keys(shown);
                // pressed growing past index means this press was recorded, and its last entry
                // must be this item's id.
                when(
                    *d, items[index].first + " by its key " + shown, [p, index] { return p->size() > index; },
                    [p, items, index, n] {
                        EXPECT_EQ(p->back(), items[index].first);
                        (*n)(index + 1);
                    });
            };
            // The first key is pressed only once the window is mapped.
            when(
                desktop, "the window on screen",
                [] {
                    GtkWidget* window = find_toplevel(GTK_TYPE_APPLICATION_WINDOW);
                    return window != nullptr && gtk_widget_get_mapped(window) != FALSE;
                },
                [n = &next] { (*n)(0); });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    std::vector<std::string> expected;
    for (const auto& item : items) expected.push_back(item.first);
    // Every item fired exactly once, in the order its key was pressed.
    EXPECT_EQ(pressed, expected);
}

// The handle outlives its window: after the last window closes, the handle reports itself dead,
// and window("main") no longer finds it.
TEST(GtkWindows, ClosingTheLastWindowAsksToExitWithoutACodeAndLeavesADeadHandle) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> log;
    std::shared_ptr<platform::Window> kept;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto made = desktop.create_main_window(window_options(false));
            if (!made) return fail(made.error());
            kept = *made;
            EXPECT_EQ(desktop.window("main"), kept);
            // A second window with the label "main" is refused.
            EXPECT_FALSE(desktop.create_main_window(window_options(false)).has_value()) << "a second 'main'";
            // value_or(true) makes a failed query fail the check, just as a visible window would.
            EXPECT_EQ(kept->is_visible().value_or(true), false);
            (void)desktop.post([k = kept, l = &log] {
                EXPECT_TRUE(k->close().has_value());
                l->push_back("closed");
            });
            return {};
        },
        [&](const LoopEvent& event) { log.push_back(describe(event)); });
    EXPECT_EQ(code, 0);
    // Closing the last window requests an exit with no code, which, left unprevented, ends the
    // loop with 0.
    EXPECT_EQ(log, (std::vector<std::string>{"ready", "closed", "exit-requested:none", "exit"}));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->alive());
    EXPECT_EQ(kept->webview(), nullptr);
    EXPECT_EQ(desktop.window("main"), nullptr);
    // Every action on a dead handle fails with the same sentence, and the queries give no value.
    for (const auto& failed :
         {kept->show(), kept->hide(), kept->unminimize(), kept->set_focus(), kept->close(), kept->set_title("x")}) {
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "The window is gone.");
    }
    EXPECT_FALSE(kept->is_visible().has_value());
    EXPECT_FALSE(kept->is_focused().has_value());
}

// close_requested is asked on each user close, and its answer decides the outcome. The first call
// returns false (1 >= 2 fails) and the window stays; the second returns true and the window
// closes.
TEST(GtkWindows, TheCloseRequestHookDecidesWhetherAUserCloseEndsTheWindow) {
    GtkDesktop desktop(1, kArgv);
    int asked = 0;
    std::shared_ptr<platform::Window> window;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto options = window_options(true);
            options.handlers.close_requested = [a = &asked] { return ++*a >= 2; };
            auto made = desktop.create_main_window(options);
            if (!made) return fail(made.error());
            window = *made;
            // gtk_window_close sends the same delete request on the native window that a window
            // manager's close does.
            GtkWindow* native = dynamic_cast<GtkWebWindow*>(window.get())->native_window();
            gtk_window_close(native);
            when(
                desktop, "the first close request", [a = &asked] { return *a == 1; },
                [d = &desktop, w = window, native] {
                    EXPECT_TRUE(w->alive()) << "a refused close ended the window";
                    gtk_window_close(native);
                    when(
                        *d, "the allowed close", [w] { return !w->alive(); }, [] {});
                });
            return {};
        },
        [&](const LoopEvent&) {});
    EXPECT_EQ(code, 0);  // the last window went: exit without a code
    EXPECT_EQ(asked, 2);
}

// Returns the visible toplevel with exactly this title, or null; if several match, the last one
// wins.
GtkWidget* toplevel_titled(const char* title) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        const gchar* now = gtk_window_get_title(as<GtkWindow>(widget));
        if (now != nullptr && std::strcmp(now, title) == 0 && gtk_widget_get_visible(widget) != FALSE) found = widget;
    }
    g_list_free(all);
    return found;
}

// The window manager's close of the download's window is the user's Cancel; the window itself
// stays until the download's end closes it.
TEST(GtkDownloadWindow, ItsCloseIsTheCancel) {
    GtkDesktop desktop(1, kArgv);
    int cancels = 0;
    const int code = desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop, c = &cancels] {
                // Shows a file name and a size; the callback counts cancels.
                d->download_view().show({"report.csv", "1 kB", -1}, [c] { ++*c; });
                GtkWidget* window = toplevel_titled("Tarnwick \u2014 Download");
                ASSERT_NE(window, nullptr);
                gtk_window_close(as<GtkWindow>(window));
                when(
                    *d, "the close to cancel", [c] { return *c == 1; },
                    [d, window] {
                        // After the cancel, the same window is still on screen.
                        EXPECT_EQ(toplevel_titled("Tarnwick \u2014 Download"), window) << "gone before the end";
                        // The download's end, close(), is what removes the window.
                        d->download_view().close();
                        EXPECT_EQ(toplevel_titled("Tarnwick \u2014 Download"), nullptr);
                        d->request_exit(0);
                    });
            });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cancels, 1);
}

// Checks page start hooks, the URL a webview reports, script evaluation and custom schemes,
// including one registered after the window exists.
TEST(GtkWindows, PageHooksUrlScriptsAndCustomSchemes) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> started;
    std::vector<std::string> finished;
    std::vector<std::string> probes;
    // The shell's own registration, so the page below sees the refusal the shell really serves.
    platform_ipc::refuse_ipc_scheme(desktop);
    std::shared_ptr<platform::Window> window;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto made = desktop.create_main_window(recording_options(started, finished));
            if (!made) return fail(made.error());
            window = *made;
            // Registered after the context exists: it must still reach it.
            desktop.register_uri_scheme("probe", [p = &probes](const std::string& uri) {
                p->push_back(uri);
                return platform::SchemeResponse{200, "OK", "text/html", {}, "<p>probed</p>"};
            });
            // finished records each finished URL, and seen says whether a given URL is among them.
            const auto seen = [f = &finished](const std::string& url) {
                return std::find(f->begin(), f->end(), url) != f->end();
            };
            GtkDesktop* d = &desktop;
            const auto* p = &probes;
            when(
                desktop, "about:blank to finish", [seen] { return seen("about:blank"); },
                [d, p, seen, w = window] {
                    EXPECT_EQ(w->webview()->url(), "about:blank");
                    EXPECT_TRUE(w->webview()->load_url("ipc://localhost/first").has_value());
                    when(
                        *d, "the ipc page", [seen] { return seen("ipc://localhost/first"); },
                        [d, p, w] {
                            EXPECT_EQ(w->webview()->url(), "ipc://localhost/first");
                            // From the refusal page, a same-origin request reads the status, header and body.
                            EXPECT_TRUE(w->webview()
                                            ->evaluate_script(
                                                "fetch('ipc://localhost/second', {method: 'POST', body: '{}'})"
                                                ".then(r => r.text().then(t => { location.href = 'probe://result/' + "
                                                "r.status + '/' + encodeURIComponent(r.headers.get('Cache-Control')) + "
                                                "'/' + encodeURIComponent(t); }))"
                                                ".catch(e => { location.href = 'probe://failed/' + "
                                                "encodeURIComponent(String(e)); });")
                                            .has_value());
                            // The page navigates to a probe: URL whether fetch works or fails, so
                            // a probe always arrives. Its URL carries the status, the
                            // Cache-Control header and the body, each URI-encoded.
                            when(
                                *d, "the probe", [p] { return !p->empty(); }, [d] { d->request_exit(0); });
                        });
                });
            return {};
        },
        [&](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    ASSERT_EQ(probes.size(), 1U);
    // The status is 403 and the header "no-store", followed by the refusal sentence with its
    // spaces encoded as %20.
    EXPECT_EQ(probes[0], "probe://result/403/no-store/Native%20IPC%20requires%20the%20WebKit%20message%20channel");
    // started holds about:blank and then the ipc page; later entries are not checked.
    ASSERT_GE(started.size(), 2U);
    EXPECT_EQ(started[0], "about:blank");
    EXPECT_EQ(started[1], "ipc://localhost/first");
}

// A port nothing listens on: bound by us for a moment, then given back.
int closed_port() {
    // Binds port 0 on loopback so the system picks a free port, reads which one through
    // getsockname, then closes the socket. A return of 0 means this failed, and the caller asserts
    // against it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    close(fd);
    // The port is stored in network order, hence ntohs.
    return ntohs(address.sin_port);
}

// WebKit answers a failed load with an error page that commits under the failing URI; neither it
// nor the failed load's own end may look like a page of that origin starting or finishing.
TEST(GtkWindows, AFailedLoadAndItsErrorPageAreNoPageStartOrFinish) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> started;
    std::vector<std::string> finished;
    const int port = closed_port();
    ASSERT_NE(port, 0);
    const std::string failing = "http://127.0.0.1:" + std::to_string(port) + "/app";
    std::shared_ptr<platform::Window> window;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto made = desktop.create_main_window(recording_options(started, finished));
            if (!made) return fail(made.error());
            window = *made;
            desktop.register_uri_scheme("probe", [](const std::string&) {
                return platform::SchemeResponse{200, "OK", "text/html", {}, "<p>after</p>"};
            });
            const auto seen = [f = &finished](const std::string& url) {
                return std::find(f->begin(), f->end(), url) != f->end();
            };
            GtkDesktop* d = &desktop;
            when(
                desktop, "about:blank to finish", [seen] { return seen("about:blank"); },
                [d, seen, failing, w = window] {
                    // A load to the closed port fails.
                    EXPECT_TRUE(w->webview()->load_url(failing).has_value());
                    // A closed loopback port fails at once; a second is ample for the error page to
                    // commit and finish. The window's URL stays the last real document's.
                    const auto asked = std::chrono::steady_clock::now();
                    when(
                        *d, "the error page",
                        [asked] { return std::chrono::steady_clock::now() - asked > std::chrono::seconds(1); },
                        [d, seen, w] {
                            // The error page committed under the failing URI leaves the window's
                            // URL unchanged.
                            EXPECT_EQ(w->webview()->url(), "about:blank");
                            EXPECT_TRUE(w->webview()->load_url("probe://after").has_value());
                            when(
                                *d, "the next page", [seen] { return seen("probe://after"); },
                                [d] { d->request_exit(0); });
                        });
                });
            return {};
        },
        [&](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    // The failed load and its error page appear in neither list; only about:blank and the next
    // real page do.
    EXPECT_EQ(started, (std::vector<std::string>{"about:blank", "probe://after"}));
    EXPECT_EQ(finished, (std::vector<std::string>{"about:blank", "probe://after"}));
}

// A filtered webview whose rules cannot be compiled fails closed: it says its navigation hooks
// are not in force and loads nothing, so the caller can keep it blank and say why.
TEST(GtkWindows, NavigationRulesThatDoNotCompileLeaveTheFilteredWebviewLoadingNothing) {
    struct Case {
        // The rule text handed to the desktop.
        const char* rules;
        // Whether the view should report its navigation hooks as in force.
        bool in_force;
    };
    // The cases are a valid rule list, text that is not a rule list, and a rule whose url-filter
    // "(" is an unbalanced pattern.
    const Case cases[] = {
        {R"([{"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])", true},
        {"these are not rules", false},
        {R"([{"trigger":{"url-filter":"("},"action":{"type":"block"}}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        // Each case creates its own desktop and runs it within one iteration.
        GtkDesktop desktop(1, kArgv);
        // The rules are given before run; the view learns whether they compiled through
        // when_navigation_ready.
        desktop.set_navigation_rules(c.rules);
        desktop.register_uri_scheme("probe", [](const std::string&) {
            return platform::SchemeResponse{200, "OK", "text/html", {}, "<p>after</p>"};
        });
        std::vector<std::string> started;
        std::vector<std::string> finished;
        std::optional<bool> ready;
        std::shared_ptr<platform::Window> window;
        const int code = desktop.run(
            [&]() -> Result<void> {
                auto made = desktop.create_main_window(recording_options(started, finished));
                if (!made) return fail(made.error());
                window = *made;
                platform::WebView* view = window->webview();
                const auto allow_all = [](const platform::NavigationAction&) {
                    return platform::NavigationDecision::allow;
                };
                // The allow-all filter makes this a filtered view, so its loads depend on the
                // rules.
                EXPECT_TRUE(view->set_navigation_filter(allow_all, {}).has_value());
                // Asked before the rules were compiled: the load waits for them.
                EXPECT_TRUE(view->load_url("probe://first").has_value());
                // ready stays empty until the verdict arrives, then holds whether the hooks are in
                // force.
                view->when_navigation_ready([&ready](bool in_force) { ready = in_force; });
                GtkDesktop* d = &desktop;
                const auto seen = [&finished](const char* url) {
                    return std::find(finished.begin(), finished.end(), url) != finished.end();
                };
                // settled builds the wait for a load. With the rules in force it waits for the URL
                // to finish; without them nothing will finish, so it waits 700 ms from the moment
                // the wait is made.
                const auto settled = [&, seen](const char* url) {
                    const auto asked = std::chrono::steady_clock::now();
                    return [&c, seen, url, asked] {
                        return c.in_force ? seen(url)
                                          : std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(700);
                    };
                };
                when(
                    desktop, "the rules' verdict", [&ready] { return ready.has_value(); },
                    [&, d, view, settled] {
                        when(*d, "the first load", settled("probe://first"), [&, d, view, settled] {
                            // A later load is accepted only when the rules are in force.
                            EXPECT_EQ(view->load_url("probe://second").has_value(), c.in_force);
                            when(*d, "the second load", settled("probe://second"), [d] { d->request_exit(0); });
                        });
                    });
                return {};
            },
            [](const LoopEvent&) {});
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ready, std::optional<bool>(c.in_force));
        if (c.in_force) {
            // about:blank and both probe pages finish, in that order.
            EXPECT_EQ(finished, (std::vector<std::string>{"about:blank", "probe://first", "probe://second"}));
        } else {
            // The load that waited for the rules was dropped; the window kept its blank page.
            EXPECT_EQ(started, std::vector<std::string>{"about:blank"});
        }
    }
}

// The page script runs in both the top document and the srcdoc frame, before the top frame's
// initialization script, which runs only in the top. The expected report is
// [["page","init"],["page"]].
TEST(GtkWindows, PageScriptsRunInEveryFrameBeforeTheTopFrameInitializationScript) {
    GtkDesktop desktop(1, kArgv);
    std::vector<std::string> probes;
    // Each script appends its marker to window.__order in the frame it runs in.
    desktop.set_page_scripts({"window.__order = (window.__order || []).concat('page');"});
    serve_framed_page(desktop, probes);
    std::shared_ptr<platform::Window> window;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto options = window_options(false);
            options.url = "probe://localhost/page";
            options.initialization_script = "window.__order = (window.__order || []).concat('init');";
            // Once the page finishes, the script reads both frames' __order and navigates to a
            // probe: URL that carries them as JSON, which serve_framed_page records.
            options.handlers.page_finished = [w = &window](const std::string& url) {
                if (url != "probe://localhost/page") return;
                (void)(*w)->webview()->evaluate_script(
                    "location.href = 'probe://localhost/result/' + encodeURIComponent(JSON.stringify("
                    "[window.__order, document.querySelector('iframe').contentWindow.__order]));");
            };
            auto made = desktop.create_main_window(options);
            if (!made) return fail(made.error());
            window = *made;
            // identity is the same across calls.
            EXPECT_EQ(window->webview()->identity(), window->webview()->identity());
            EXPECT_TRUE(window->webview()->set_navigation_filter({}, {}).has_value());
            // probes[0] is the page itself and probes[1] is the result navigation.
            when(
                desktop, "the frames' report", [p = &probes] { return p->size() >= 2; },
                [d = &desktop] { d->request_exit(0); });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    ASSERT_GE(probes.size(), 2U);
    // The JSON was URI-encoded in the page, and decoding restores it.
    char* decoded = g_uri_unescape_string(probes[1].c_str(), nullptr);
    EXPECT_STREQ(decoded, "probe://localhost/result/[[\"page\",\"init\"],[\"page\"]]");
    g_free(decoded);
}

// The channel gets only text bodies from the top document, and each message carries its frame,
// origin, key and sender.
TEST(GtkWindows, TheMessageChannelHearsOnlyTheTopDocumentAndSaysWhereItCameFrom) {
    GtkDesktop desktop(1, kArgv);
    std::vector<platform::PageMessage> messages;
    std::vector<const void*> senders;
    const void* expected_sender = nullptr;
    std::vector<std::string> probes;
    serve_framed_page(desktop, probes);
    std::shared_ptr<platform::Window> window;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto options = window_options(false);
            // Five events follow the page's end: top-document text with escapes, one on the
            // frame's document, an object body, a body of 8193 units, and "last". A probe then
            // reports whether the page's own script world can see
            // window.webkit.messageHandlers.ipc.
            options.handlers.page_finished = [w = &window](const std::string& url) {
                if (url != "probe://localhost/page") return;
                (void)(*w)->webview()->evaluate_script(
                    "var send = function (doc, detail) {"
                    "  doc.dispatchEvent(new CustomEvent('tarnwick-ipc', { detail: detail })); };"
                    "send(document, 'top \\u00e9 \\ud83d\\ude00');"
                    "send(document.querySelector('iframe').contentDocument, 'from the frame');"
                    "send(document, { not: 'text' });"
                    "send(document, 'x'.repeat(8193));"
                    "send(document, 'last');"
                    "location.href = 'probe://localhost/result/' + (window.webkit && window.webkit.messageHandlers"
                    "  && window.webkit.messageHandlers.ipc ? 'reachable' : 'hidden');");
            };
            auto made = desktop.create_main_window(options);
            if (!made) return fail(made.error());
            window = *made;
            platform::WebView* view = window->webview();
            expected_sender = view->identity();
            EXPECT_TRUE(
                view->set_message_handler(
                        [m = &messages, s = &senders](platform::WebView& sender, const platform::PageMessage& got) {
                            m->push_back(got);
                            s->push_back(sender.identity());
                        },
                        "relay-key")
                    .has_value());
            EXPECT_TRUE(view->load_url("probe://localhost/page").has_value());
            when(
                desktop, "the last message and the probe",
                [m = &messages, p = &probes] {
                    // Waits for "last", the final send, so every earlier message has had its
                    // chance to arrive, and for the probe as well.
                    return !m->empty() && m->back().body == std::optional<std::string>("last") && p->size() >= 2;
                },
                [d = &desktop] { d->request_exit(0); });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    // The frame's event never reaches the relay; a body that is not text or is over 8192 units is
    // dropped there, before it leaves the page's process.
    ASSERT_EQ(messages.size(), 2U) << "the relay passed a message it should drop, or one was lost";
    const platform::PageMessage& first = messages[0];
    EXPECT_TRUE(first.main_frame);
    EXPECT_EQ(first.body, std::optional<std::string>("top \xC3\xA9 \xF0\x9F\x98\x80"));
    // 8 UTF-16 units: "top" is 3, the two spaces are 2, é is 1 and the emoji is a surrogate pair
    // of 2, so 3 + 2 + 1 + 2 = 8.
    EXPECT_EQ(first.body_utf16_units, 8U);
    EXPECT_EQ(first.frame_url, std::optional<std::string>("probe://localhost/page"));
    // The origin is the frame URL without its path.
    EXPECT_EQ(first.origin, "probe://localhost");
    EXPECT_EQ(first.invoke_key, std::optional<std::string>("relay-key"));
    EXPECT_EQ(messages[1].body, std::optional<std::string>("last"));
    // Every message came through the one view.
    for (const void* sender : senders) EXPECT_EQ(sender, expected_sender);
    ASSERT_GE(probes.size(), 2U);
    EXPECT_EQ(probes[1], "probe://localhost/result/hidden") << "the page's own world can reach the channel";
}

// ---- Boxes and the save panel -----------------------------------------------------------------

struct BoxCase {
    // The button set and any custom labels the box is shown with.
    platform::Buttons buttons;
    std::string click;  // button text to click; empty: close the box instead
    // The kind of answer the case expects.
    BoxResult::Kind kind;
    // The label the answer should carry, empty for standard buttons.
    std::string label;
};

TEST(GtkBoxes, ButtonsAnswerWhatWasClickedAndClosingIsCancel) {
    using Kind = BoxResult::Kind;
    using platform::ButtonSet;
    // "Save_All" keeps its underscore both on the button and in the answer. OkCustom with an empty
    // label shows the standard OK and answers Ok.
    const std::vector<BoxCase> cases = {
        {platform::Buttons::ok(), "_OK", Kind::Ok, ""},
        {platform::Buttons::ok_cancel(), "_Cancel", Kind::Cancel, ""},
        {{ButtonSet::YesNo, {}, {}, {}}, "_No", Kind::No, ""},
        {{ButtonSet::YesNoCancel, {}, {}, {}}, "_Yes", Kind::Yes, ""},
        {platform::Buttons::ok_cancel_custom("Save_All", "Discard"), "Save_All", Kind::Label, "Save_All"},
        {platform::Buttons::ok_cancel_custom("Save_All", "Discard"), "Discard", Kind::Label, "Discard"},
        {{ButtonSet::YesNoCancelCustom, "Keep", "Wait", "Drop"}, "Drop", Kind::Label, "Drop"},
        {{ButtonSet::OkCustom, "", {}, {}}, "_OK", Kind::Ok, ""},  // no label given: the standard button
        {{ButtonSet::YesNo, {}, {}, {}}, "", Kind::Cancel, ""},
    };
    GtkDesktop desktop(1, kArgv);
    std::vector<BoxResult> answers;
    std::shared_ptr<platform::Window> parent;
    std::function<void(std::size_t)> next;
    // next opens box index on the parent window, answers it as the case says, and moves on once
    // the answer has come back.
    next = [d = &desktop, c = &cases, a = &answers, p = &parent, n = &next](std::size_t index) {
        if (index == c->size()) {
            d->request_exit(0);
            return;
        }
        const BoxCase* box = &(*c)[index];
        d->show_message(p->get(), {"Box " + std::to_string(index), "Some text", box->buttons},
                        [d, a, n, index](BoxResult result) {
                            EXPECT_TRUE(d->is_main_thread());
                            // The answer is recorded, and the next box is posted rather than
                            // opened here, so it opens outside this box's callback.
                            a->push_back(std::move(result));
                            (void)d->post([n, index] { (*n)(index + 1); });
                        });
        when(
            *d, "box " + std::to_string(index), [] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
            [box, index] {
                GtkWidget* dialog = find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
                // The title tells this box apart from the previous one.
                EXPECT_STREQ(gtk_window_get_title(as<GtkWindow>(dialog)), ("Box " + std::to_string(index)).c_str());
                if (box->click.empty()) {
                    // Closing the window is the no-click case, which must answer Cancel.
                    gtk_window_close(as<GtkWindow>(dialog));
                    return;
                }
                GtkWidget* button = button_labelled(dialog, box->click);
                ASSERT_NE(button, nullptr) << "no button " << box->click << " in box " << index;
                gtk_button_clicked(as<GtkButton>(button));
            });
    };
    const int code = desktop.run(
        [&]() -> Result<void> {
            // The boxes are given this shown window as their parent.
            auto made = desktop.create_main_window(window_options(true));
            if (!made) return fail(made.error());
            parent = *made;
            (void)desktop.post([n = &next] { (*n)(0); });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Answers arrive in case order, so index i matches case i.
        EXPECT_EQ(answers[i].kind, cases[i].kind) << "case " << i;
        EXPECT_EQ(answers[i].label, cases[i].label) << "case " << i;
    }
}

TEST(GtkBoxes, ABoxWhoseParentGoesAnswersCancel) {
    GtkDesktop desktop(1, kArgv);
    std::vector<BoxResult> answers;
    std::vector<std::string> log;
    const int code = desktop.run(
        [&]() -> Result<void> {
            auto made = desktop.create_main_window(window_options(true));
            if (!made) return fail(made.error());
            std::shared_ptr<platform::Window> parent = *made;
            desktop.show_message(parent.get(), {"Question", "Text", platform::Buttons::ok_cancel()},
                                 [d = &desktop, a = &answers](BoxResult result) {
                                     a->push_back(std::move(result));
                                     d->request_exit(5);
                                 });
            // Once the box is showing, its parent window is closed.
            when(
                desktop, "the box", [] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
                [parent] { (void)parent->close(); });
            return {};
        },
        [&](const LoopEvent& event) {
            // The parent was the last window: keep running, as the shell does, until the answer.
            log.push_back(describe(event));
            // The no-code request from the last window going is prevented, while the request with
            // code 5 from the answer is allowed.
            if (event.kind == LoopEventKind::ExitRequested && !event.exit_request->code()) {
                event.exit_request->prevent();
            }
        });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"ready", "exit-requested:none", "exit-requested:5", "exit"}));
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].kind, BoxResult::Kind::Cancel);
}

TEST(GtkBoxes, SavePanelOffersTheSuggestedNameAndAnswersThePathOrNothing) {
    // The session's folders, as a desktop session names them: the download folder is where a
    // panel starts, and home is where it starts once that folder is gone.
    OwnedText session = OwnedText::adopt(g_dir_make_tmp("session-XXXXXX", nullptr));
    ASSERT_TRUE(session);
    const std::string downloads = std::string(session.get()) + "/Fetched";
    ASSERT_EQ(g_mkdir(downloads.c_str(), 0700), 0);
    // user-dirs.dirs under XDG_CONFIG_HOME names the download folder, and the cache reload makes
    // GLib read it again.
    std::ofstream(std::string(session.get()) + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
    g_setenv("XDG_CONFIG_HOME", session.get(), TRUE);
    g_reload_user_special_dirs_cache();
    // Confirms that GLib now names Fetched as the download folder.
    ASSERT_STREQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), downloads.c_str());

    GtkDesktop desktop(1, kArgv);
    // The folder the panel is moved to before it is answered.
    OwnedText folder = OwnedText::adopt(g_dir_make_tmp("save-panel-XXXXXX", nullptr));
    ASSERT_TRUE(folder);
    std::vector<std::optional<std::string>> answers;
    const std::string where = folder.get();
    std::vector<std::string> started_in;
    // Finds the panel, checks what it offers, opens the test folder in it and clicks the button.
    const auto answer_panel = [d = &desktop, a = &answers, where, s = &started_in](int response,
                                                                                   std::function<void()> then) {
        when(
            *d, "the save panel", [] { return find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr; },
            [d, a, where, s, response, then] {
                GtkWidget* dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
                EXPECT_STREQ(gtk_window_get_title(as<GtkWindow>(dialog)), "Save the report");
                auto* chooser = as<GtkFileChooser>(dialog);
                EXPECT_FALSE(gtk_file_chooser_get_do_overwrite_confirmation(chooser))
                    << "the panel must not offer to replace a file the shell never writes over";
                OwnedText name = OwnedText::adopt(gtk_file_chooser_get_current_name(chooser));
                EXPECT_STREQ(name.get(), "report.pdf");
                OwnedText start = OwnedText::adopt(gtk_file_chooser_get_current_folder(chooser));
                // Records "" when the panel reports no folder.
                s->push_back(start ? start.get() : "");
                gtk_file_chooser_set_current_folder(chooser, where.c_str());
                // The chooser changes folder on a later turn of the loop.
                when(
                    *d, "the panel to open the folder",
                    [chooser, where] {
                        OwnedText now = OwnedText::adopt(gtk_file_chooser_get_current_folder(chooser));
                        return now && where == now.get();
                    },
                    [dialog, response] {
                        GtkWidget* button = gtk_dialog_get_widget_for_response(as<GtkDialog>(dialog), response);
                        ASSERT_NE(button, nullptr);
                        gtk_button_clicked(as<GtkButton>(button));
                    });
                // n is the count when this wait is set up, so any answer after that counts.
                when(
                    *d, "the panel's answer", [a, n = a->size()] { return a->size() > n; }, then);
            });
    };
    const int code = desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop, a = &answers, answer_panel, downloads] {
                const auto record = [a](std::optional<std::string> path) { a->push_back(std::move(path)); };
                d->show_save_panel(nullptr, {"Save the report", "report.pdf"}, record);
                // Cancel comes first, so answers[0] is nullopt.
                answer_panel(GTK_RESPONSE_CANCEL, [d, record, answer_panel, downloads] {
                    // With the download folder removed, the second panel starts in home.
                    g_rmdir(downloads.c_str());
                    d->show_save_panel(nullptr, {"Save the report", "report.pdf"}, record);
                    // Accept answers with where plus the suggested name.
                    answer_panel(GTK_RESPONSE_ACCEPT, [d] { d->request_exit(0); });
                });
            });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], std::string(folder.get()) + "/report.pdf");
    EXPECT_EQ(started_in, (std::vector<std::string>{downloads, g_get_home_dir()}));
    // The test's folders are removed, innermost first.
    g_rmdir(folder.get());
    g_remove((std::string(session.get()) + "/user-dirs.dirs").c_str());
    g_rmdir(session.get());
}

TEST(GtkClipboard, TextIsSetWithoutWaitingForTheClipboardManager) {
    GtkDesktop desktop(1, kArgv);
    std::optional<std::string> read_back;
    bool nested = false;
    const int code = desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop, r = &read_back, n = &nested] {
                // A clipboard manager is running (this process holds its selection): storing the
                // text would now ask it and wait in a nested loop for the answer.
                GtkWidget* manager = gtk_invisible_new();
                // Realized so that it can own a selection.
                gtk_widget_realize(manager);
                // Owning CLIPBOARD_MANAGER makes the display see a clipboard manager.
                ASSERT_TRUE(gtk_selection_owner_set(manager, gdk_atom_intern_static_string("CLIPBOARD_MANAGER"),
                                                    GDK_CURRENT_TIME));
                ASSERT_TRUE(gdk_display_supports_clipboard_persistence(gdk_display_get_default()));
                // Ready at once and first in line: any loop run inside the call below runs it.
                g_idle_add_full(
                    G_PRIORITY_HIGH,
                    [](gpointer data) {
                        *static_cast<bool*>(data) = true;
                        return G_SOURCE_REMOVE;
                    },
                    n, nullptr);
                // The high-priority idle set above would run in any loop turned inside this call;
                // nested still being false afterwards shows that none ran.
                EXPECT_TRUE(d->write_clipboard("Tarnwick\nShell: 0.3.4\n"));
                EXPECT_FALSE(*n) << "the loop ran inside write_clipboard";
                GtkClipboard* clipboard = gtk_clipboard_get_default(gdk_display_get_default());
                // wait_for_text turns a loop of its own, which is why it comes after the check on
                // nested.
                OwnedText text = OwnedText::adopt(gtk_clipboard_wait_for_text(clipboard));
                if (text) *r = text.get();
                gtk_widget_destroy(manager);
                d->request_exit(0);
            });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_back, "Tarnwick\nShell: 0.3.4\n");
}

// ---- Launch at login, facts, restart --------------------------------------------------------------

// What a session does with an Exec line: string escapes, then %%, then shell-like quoting.
std::vector<std::string> parse_exec(const std::string& entry) {
    // The key file reader undoes the string escapes, the loop below turns "%%" into one "%", and
    // g_shell_parse_argv splits the quoted words. An unreadable Exec line gives an empty vector.
    auto file = Owned<GKeyFile>::adopt(g_key_file_new());
    EXPECT_TRUE(g_key_file_load_from_data(file.get(), entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
    OwnedText exec = OwnedText::adopt(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) return {};
    std::string line;
    for (const char* c = exec.get(); *c != '\0'; ++c) {
        line.push_back(*c);
        // For example "/x/100%%/run" becomes "/x/100%/run".
        if (*c == '%' && c[1] == '%') ++c;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr) == FALSE) return {};
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    return args;
}

// Paths with spaces, quotes, $, backticks, backslashes, % and shell punctuation must come back
// word for word from both the autostart entry and the launcher entry.
TEST(GtkAutostart, ExecLinesRoundTripEveryPathAndRefuseWhatCannotBeWritten) {
    for (const std::string path : {"/usr/bin/tarnwick", "/opt/Tarnwick App/tarnwick", "/x/a\"b$c`d", "/x/back\\slash",
                                   "/x/100%/run", "/x/it's;here&(now)"}) {
        auto entry = autostart_entry(path);
        ASSERT_TRUE(entry.has_value()) << path;
        EXPECT_EQ(parse_exec(*entry), (std::vector<std::string>{path, "--hidden"})) << *entry;
        auto launcher = platform::desktop_entry::entry(platform::desktop_entry::Kind::launcher, path);
        ASSERT_TRUE(launcher.has_value()) << path;
        EXPECT_EQ(parse_exec(*launcher), (std::vector<std::string>{path})) << *launcher;
    }
    // The raw Exec text has four backslashes: the key file reader halves them to two, and the
    // shell-style quoting halves them again to the one in the path.
    EXPECT_EQ(*autostart_exec("/x/back\\slash"), "\"/x/back\\\\\\\\slash\" --hidden");
    // Relative paths, paths containing a newline, and empty paths all get no Exec line.
    EXPECT_FALSE(autostart_exec("relative/tarnwick").has_value());
    EXPECT_FALSE(autostart_exec("/x/new\nline").has_value());
    EXPECT_FALSE(autostart_exec("").has_value());
}

// Enabling writes the entry under the user config folder's autostart directory; disabling removes
// it.
TEST(GtkAutostart, LaunchAtLoginWritesAndRemovesTheSessionEntry) {
    GtkDesktop desktop(1, kArgv);
    const std::string path = autostart_path(desktop.application_id());
    ASSERT_EQ(path, std::string(g_get_user_config_dir()) + "/autostart/" + desktop.application_id() + ".desktop");
    // value_or makes a failed query fail the check too.
    EXPECT_EQ(desktop.launch_at_login().value_or(true), false);
    ASSERT_TRUE(desktop.set_launch_at_login(true).has_value());
    EXPECT_EQ(desktop.launch_at_login().value_or(false), true);
    // The entry must name this binary, as /proc/self/exe resolves it.
    OwnedText self = OwnedText::adopt(g_file_read_link("/proc/self/exe", nullptr));
    EXPECT_EQ(parse_exec(read_file(path)), (std::vector<std::string>{self.get(), "--hidden"}));
    GStatBuf info{};
    ASSERT_EQ(g_stat(path.c_str(), &info), 0);
    // The entry is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    ASSERT_TRUE(desktop.set_launch_at_login(true).has_value());  // again: replaced, not duplicated
    ASSERT_TRUE(desktop.set_launch_at_login(false).has_value());
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(desktop.launch_at_login().value_or(true), false);
    EXPECT_TRUE(desktop.set_launch_at_login(false).has_value()) << "removing a missing entry is no error";
}

TEST(GtkFacts, DescribeThisMachine) {
    GtkDesktop desktop(1, kArgv);
    const auto facts = desktop.facts();
    EXPECT_EQ(facts.platform, "linux");
    EXPECT_FALSE(facts.architecture.empty());
    EXPECT_NE(facts.os_text.find("Linux "), std::string::npos) << facts.os_text;
    // The version reads major.minor.micro, taken from the WebKit linked in.
    EXPECT_EQ(facts.webkit_version, std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()));
}

TEST(GtkServices, ClipboardTakesTheTextAndAFailedOpenIsASentence) {
    GtkDesktop desktop(1, kArgv);
    std::string pasted;
    Result<void> opened;
    const int code = desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop, pasted_to = &pasted, opened_to = &opened] {
                // The text includes a non-ASCII character, which must survive the round trip.
                EXPECT_TRUE(d->write_clipboard("copied \xE2\x9C\x93 text").has_value());
                GtkClipboard* clipboard = gtk_clipboard_get_default(gdk_display_get_default());
                OwnedText text = OwnedText::adopt(gtk_clipboard_wait_for_text(clipboard));
                *pasted_to = text ? text.get() : "";
                *opened_to = d->open_in_browser("tarnwick-no-such-scheme://nowhere");
                d->request_exit(0);
            });
            return {};
        },
        [](const LoopEvent&) {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pasted, "copied \xE2\x9C\x93 text");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "No browser could be started for the link.");
}

// The restarted program is this test binary, run with the same arguments: it finds the mark the
// first run's Exit event left and checks it.
TEST(GtkRestart, RunsTheExitEventThenTheSameProgramWithTheSameArguments) {
    // When the mark variable is set, this is the restarted run: it checks the mark the Exit event
    // wrote and that its command line matches the one saved.
    if (const char* mark = std::getenv("TARNWICK_RESTART_MARK")) {
        EXPECT_EQ(read_file(mark), "exit-delivered\n");
        std::string expected = read_file(std::string(mark) + ".cmdline");
        EXPECT_EQ(read_file("/proc/self/cmdline"), expected);
        return;
    }
    OwnedText self = OwnedText::adopt(g_file_read_link("/proc/self/exe", nullptr));
    OwnedText folder = OwnedText::adopt(g_dir_make_tmp("restart-XXXXXX", nullptr));
    const std::string mark = std::string(folder.get()) + "/mark";
    // The variable is inherited by the restarted program.
    g_setenv("TARNWICK_RESTART_MARK", mark.c_str(), TRUE);
    std::string filter = "--gtest_filter=GtkRestart.RunsTheExitEventThenTheSameProgramWithTheSameArguments";
    char* argv[] = {self.get(), filter.data(), nullptr};
    // Saved the way /proc/self/cmdline presents arguments, each one followed by a NUL.
    std::ofstream(mark + ".cmdline") << self.get() << '\0' << filter << '\0';
    // argc 2 with this binary and the filter, so the restarted run runs only this test.
    GtkDesktop desktop(2, argv);
    desktop.run(
        [&]() -> Result<void> {
            (void)desktop.post([d = &desktop] { d->restart({}); });
            return {};
        },
        [&](const LoopEvent& event) {
            // The mark is written in the Exit event, and the restarted run reads it.
            if (event.kind == LoopEventKind::Exit) std::ofstream(mark) << "exit-delivered\n";
        });
    // Reaching this line means restart returned instead of starting the program again.
    FAIL() << "restart() came back: the program was not started again";
}

// A program file that cannot be started (an update installed a broken one): the caller's
// exec_failed runs (the updater puts the old installation back there), and the program that
// runs now starts again. Runs as a copy of this test binary, whose file it can spoil.
TEST(GtkRestart, AProgramThatCannotStartHandsBackAndTheRunningOneStartsAgain) {
    // When the variable is set, this is the copy. With the mark already reading "exec-failed\n" it
    // is the run started after the failure; otherwise it spoils its own file and restarts.
    if (const char* mark = std::getenv("TARNWICK_RESTART_FAILED_MARK")) {
        if (read_file(mark) == "exec-failed\n") return;  // started again after the failure
        OwnedText self = OwnedText::adopt(g_file_read_link("/proc/self/exe", nullptr));
        std::string filter = "--gtest_filter=GtkRestart.AProgramThatCannotStartHandsBackAndTheRunningOneStartsAgain";
        char* argv[] = {self.get(), filter.data(), nullptr};
        GtkDesktop desktop(2, argv);
        // 0644 removes the execute bit from its own file, so starting it fails.
        ASSERT_EQ(::chmod(self.get(), 0644), 0);
        const std::string program = self.get();
        desktop.run(
            [&]() -> Result<void> {
                (void)desktop.post([&] {
                    // exec_failed writes the mark and restores the execute bit, so the start that
                    // follows can run and takes the early return above.
                    desktop.restart([&] {
                        std::ofstream(mark) << "exec-failed\n";
                        (void)::chmod(program.c_str(), 0755);
                    });
                });
                return {};
            },
            [&](const LoopEvent&) {});
        FAIL() << "restart() came back: the program was not started again";
    }
    OwnedText self = OwnedText::adopt(g_file_read_link("/proc/self/exe", nullptr));
    OwnedText folder = OwnedText::adopt(g_dir_make_tmp("restart-XXXXXX", nullptr));
    const std::string copy = std::string(folder.get()) + "/copy";
    const std::string mark = std::string(folder.get()) + "/mark";
    // Works on a copy, so spoiling it leaves the test binary itself untouched.
    ASSERT_EQ(std::system(("cp '" + std::string(self.get()) + "' '" + copy + "'").c_str()), 0);
    // An empty mark sends the copy down the spoiling path first.
    std::ofstream(mark) << "";
    const std::string command =
        "TARNWICK_RESTART_FAILED_MARK='" + mark + "' '" + copy +
        "' --gtest_filter=GtkRestart.AProgramThatCannotStartHandsBackAndTheRunningOneStartsAgain";
    // A status of 0 means the restarted copy ran and passed.
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(mark), "exec-failed\n");
}

}  // namespace
}  // namespace tarnwick::gtk
