#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/main_document.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "menus/tray.hpp"
#include "presence/attention.hpp"
#include "windows/document_windows.hpp"
#include "windows/downloads.hpp"
#include "windows/window_state.hpp"

namespace tarnwick {
namespace {

// The name the check gives a function: qualified where the compiler's source location says it
// (g++), bare where only the older builtins stand in (clang 14), the file and line saying where.
std::string name_of(const std::string& qualified) {
#if defined(__cpp_lib_source_location)
    return qualified;
#else
    return qualified.substr(qualified.rfind(':') + 1);
#endif
}

TEST(ThreadCheckDeathTest, OffTheMainThreadEndsTheProcessNamingTheFunction) {
    check_main_thread(true);  // on the main thread: nothing happens
    // The name and the place are the caller's, taken where the check is written.
    const std::string here = "thread_check_test\\.cpp:" + std::to_string(__LINE__ + 1);
    EXPECT_DEATH(check_main_thread(false), "TestBody must run on the main thread \\(" + here + "\\)");

    // The same through a real caller, in the build type the tests run in (release included).
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    app.manage<dialogs::DialogState>();
    EXPECT_DEATH(std::thread([&app] { dialogs::present(app); }).join(),
                 name_of("dialogs::present") + " must run on the main thread \\(src/foundation/dialogs\\.cpp:");
}

// The name a compiler gives a function, as the code calls it. GCC's names carry the return
// type, the parameters and, for a lambda, the function it is written in; clang 14's builtin gives
// the bare name.
TEST(ThreadCheck, TheMessageNamesTheFunctionAsTheCodeCallsIt) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"void tarnwick::dialogs::present(tarnwick::App&)", "dialogs::present"},
        {"tarnwick::support::open(tarnwick::App&)::<lambda(tarnwick::App&)>", "support::open"},
        {"std::function<void()> tarnwick::menu::make(const std::string&)", "menu::make"},
        {"void tarnwick::dialogs::each(T) [with T = int]", "dialogs::each"},
        {"void tarnwick::{anonymous}::with_main_webview(tarnwick::App&)", "with_main_webview"},
        {"void tarnwick::(anonymous namespace)::with_main_webview(tarnwick::App&)", "with_main_webview"},
        {"static std::shared_ptr<tarnwick::gtk::DbusNotificationCenter> "
         "tarnwick::gtk::DbusNotificationCenter::create(std::string, Post)",
         "gtk::DbusNotificationCenter::create"},
        {"tarnwick::Result<void> tarnwick::gtk::GtkWebWindow::show()", "gtk::GtkWebWindow::show"},
        {"void tarnwick::gtk::{anonymous}::Relay::operator()() const", "gtk::Relay::operator()"},
        {"tarnwick::gtk::GtkDesktop::~GtkDesktop()", "gtk::GtkDesktop::~GtkDesktop"},
        {"present", "present"},
        {"", ""},
    };
    for (const auto& [compiler_name, called] : cases)
        EXPECT_EQ(function_called(compiler_name), called) << compiler_name;
}

// Main-thread work asked for anywhere: at once on the main thread, never inside the caller
// elsewhere, and the loop's refusal passed on once it has ended.
TEST(ThreadCheck, TheHopRunsAtOnceOnTheMainThreadAndPostsFromElsewhere) {
    std::vector<std::function<void()>> queued;
    bool loop_ended = false;
    const MainThreadPost post = [&](std::function<void()> task) {
        if (loop_ended) return false;
        queued.push_back(std::move(task));
        return true;
    };
    int ran = 0;
    EXPECT_TRUE(run_on_main_thread(true, post, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(queued.empty()) << "nothing is queued on the main thread";
    EXPECT_TRUE(run_on_main_thread(false, post, [&] { ++ran; }));
    EXPECT_EQ(ran, 1) << "elsewhere the work waits for the loop";
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    EXPECT_EQ(ran, 2);
    loop_ended = true;
    EXPECT_FALSE(run_on_main_thread(false, post, [&] { ++ran; }));
    EXPECT_EQ(ran, 2);
}

// Callers from every layer that touch windows or the desktop check before anything else, so a
// call from the wrong thread ends at once, naming them, and never reaches the state it would read.
TEST(ThreadCheckDeathTest, EveryLayerChecksItsMainThreadEntryPoints) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"main_page_load", [&app] { main_page_load(app, "https://example.test/", false); }},
        {"main_load_failed", [&app] { main_load_failed(app); }},
        {"attention::accepted_report", [&app] { attention::accepted_report(app, "document", 1); }},
        {"attention::reconcile", [&app] { attention::reconcile(app); }},
        {"auxiliary::navigation", [&app] { auxiliary::navigation(app, "document-1", "about:blank"); }},
        {"downloads::progressed", [&app] { downloads::progressed(app, 1, 0, 0); }},
        {"window_state::save", [&app] { window_state::save(app); }},
        {"tray::main_window_event", [&app] { tray::main_window_event(app, window_state::WindowEvent::resized); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_DEATH(std::thread(call).join(), name_of(name) + " must run on the main thread") << name;
    }
}

}  // namespace
}  // namespace tarnwick
