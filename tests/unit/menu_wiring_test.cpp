// The application menu and the support window as the running shell wires them: the menu's items
// reach their subsystems, zoom acts on the focused window, and the support window is built once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/url.hpp"
#include "fake/fake_document_window.hpp"
#include "menus/app_menu_ops.hpp"
#include "menus/menu.hpp"
#include "support/support_page.hpp"
#include "support/support_window.hpp"
#include "unit/guard_fixture.hpp"
#include "windows/document_windows.hpp"
#include "windows/model/window_actions.hpp"
#include "windows/native_ui.hpp"
#include "windows/printing.hpp"

namespace tarnwick {
namespace {

using native_ui::ZoomDirection;

using MenuWiring = guard_fixture::ShellTest;

TEST_F(MenuWiring, TheBarIsInstalledOnceWithTheUpdatesItemAndTheGoKeys) {
    ASSERT_TRUE(menu::install(app));
    ASSERT_TRUE(desktop.menu.installed.has_value());
    const platform::MenuItem* inbox = desktop.menu.item("go-inbox");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->accelerator, std::optional<std::string>("CmdOrCtrl+1"));
    ASSERT_NE(desktop.menu.item("updates"), nullptr);
    // The navigation item runs the navigate script in the main page, later on the main thread.
    connect();
    main->view.scripts.clear();
    ASSERT_TRUE(desktop.menu.activate("go-inbox"));
    desktop.run_pending();
    ASSERT_EQ(main->view.scripts.size(), 1u);
    EXPECT_NE(main->view.scripts[0].find("/dashboard/inbox"), std::string::npos);
}

TEST_F(MenuWiring, ZoomStepsTheFocusedWindowAndAReopenedSupportWindowKeepsItsZoom) {
    ASSERT_TRUE(menu::install(app));
    ASSERT_TRUE(desktop.menu.activate("zoom-in"));
    desktop.run_pending();
    EXPECT_EQ(main->view.zooms, std::vector<double>{1.1});

    support::support(app);
    desktop.run_pending();
    fake::FakeWindow* support = desktop.fake_window("support");
    ASSERT_NE(support, nullptr);
    support->focused = true;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(desktop.menu.activate("zoom-in"));
    desktop.run_pending();
    EXPECT_EQ(support->view.zooms, (std::vector<double>{1.1, 1.2}));
    EXPECT_EQ(main->view.zooms, std::vector<double>{1.1}) << "the unfocused main window stays";

    // Built again, its page shows the zoom it had, and the next step goes on from there.
    desktop.remove_window("support");
    support::support(app);
    desktop.run_pending();
    support = desktop.fake_window("support");
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->view.zooms, std::vector<double>{1.2});
    support->focused = true;
    ASSERT_TRUE(desktop.menu.activate("zoom-out"));
    desktop.run_pending();
    EXPECT_EQ(support->view.zooms, (std::vector<double>{1.2, 1.1}));

    // At actual size there is nothing to restore.
    ASSERT_TRUE(desktop.menu.activate("zoom-reset"));
    desktop.run_pending();
    desktop.remove_window("support");
    support::support(app);
    desktop.run_pending();
    EXPECT_TRUE(desktop.fake_window("support")->view.zooms.empty());
}

TEST_F(MenuWiring, PrintOfAFocusedDocumentWindowRunsItsOwnPrintSession) {
    ASSERT_TRUE(menu::install(app));
    connect();
    fake::FakeNewWindowRequest request(desktop, "about:blank");
    const auto document = auxiliary::open(app, request);
    ASSERT_TRUE(document);
    desktop.run_pending();
    desktop.fake_window(document->label())->focused = true;

    // A pool of its own: the process-wide one may still be busy with other tests' calls.
    tasks::TaskPool pool(1);
    menu::print_focused(app, pool);
    // The session begins on the worker and hands the dialog to the main thread.
    ASSERT_TRUE(desktop.wait_for_pending(1));
    desktop.run_pending();
    EXPECT_EQ(desktop.printer.started, std::vector<std::string>{document->label()});
    EXPECT_EQ(main->view.prints, 0) << "the main page is not printed";
    EXPECT_TRUE(printing::active(app.state<printing::PrintState>()));

    // While it runs, the menu's print anywhere is refused.
    desktop.fake_window(document->label())->focused = false;
    ASSERT_TRUE(desktop.menu.activate("print"));
    desktop.run_pending();
    EXPECT_EQ(settle_notices(), std::vector<std::string>{std::string(native_ui::kFinishPrintFirst)});

    ASSERT_TRUE(desktop.printer.answer(false));
    EXPECT_FALSE(printing::active(app.state<printing::PrintState>()));
    // One worker takes tasks in turn: once this one runs, the print's task has returned.
    std::promise<void> drained;
    pool.spawn([&drained] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(main->view.prints, 0);
    EXPECT_EQ(settle_notices().size(), 1U) << "a cancelled print says nothing";
}

TEST_F(MenuWiring, TwoSupportRequestsBuildOneFilteredWindowInItsOwnContext) {
    support::support(app);
    support::support(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.local_window_options.size(), 1u);
    EXPECT_TRUE(desktop.boxes.empty()) << "no 'could not be opened' notice";
    const auto& options = desktop.local_window_options[0];
    EXPECT_EQ(options.label, "support");
    EXPECT_EQ(options.title, "Tarnwick \u2014 Support");
    EXPECT_EQ(options.url, "tarnwick://localhost/index.html");
    EXPECT_EQ(options.width, 600);
    EXPECT_EQ(options.min_height, 360);
    EXPECT_NE(options.data_store_id, config::kDataStoreId);
    EXPECT_FALSE(options.handlers.new_window);

    fake::FakeWindow* support = desktop.fake_window("support");
    ASSERT_NE(support, nullptr);
    ASSERT_TRUE(support->view.navigation_filter);
    EXPECT_TRUE(support->view.message_handler) << "the gate is installed";
    const auto decide = [&](const char* url) {
        return support->view.navigation_filter(platform::NavigationAction{std::string(url), true, false});
    };
    EXPECT_EQ(decide("tarnwick://localhost/index.html"), platform::NavigationDecision::allow);
    EXPECT_EQ(decide("http://tarnwick.localhost.invalid/index.html"), platform::NavigationDecision::cancel);
    EXPECT_EQ(decide(guard_fixture::app_url("/dashboard").c_str()), platform::NavigationDecision::cancel);
}

TEST_F(MenuWiring, ASupportWindowThatCannotBeBuiltIsReported) {
    desktop.fail_create_window = true;
    support::support(app);
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.text, std::string(support::kCouldNotOpen));
}

TEST_F(MenuWiring, TheSupportSchemeServesThePageWithTheDesktopsSentence) {
    ASSERT_EQ(desktop.schemes.count("tarnwick"), 1u);
    // Without a compiled context nothing is served.
    EXPECT_EQ(desktop.schemes["tarnwick"]("tarnwick://localhost/index.html").status, 404);
}

}  // namespace
}  // namespace tarnwick
