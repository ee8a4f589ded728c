/*
 * Tests menu installation and the guarded reload and quit items on the shell fixture. Choosing
 * either item sends the main page a challenge script bound to the current document. The action
 * goes ahead only when a later page report carries that challenge id. A withdrawn or unanswered
 * challenge, with the page busy, leaves both reload and quit undone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "menus/menu.hpp"
#include "unit/guard_fixture.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using lifecycle::Action;
using lifecycle::BusyReason;

using MenuShortcuts = guard_fixture::ShellTest;

TEST_F(MenuShortcuts, ReloadAndQuitKeysAskThePageFirst) {
    ASSERT_TRUE(menu::install(app));
    // The guarded items keep their ids and keys on the application menu.
    for (const auto& [id, key] : {std::pair{"reload", "CmdOrCtrl+R"}, std::pair{"quit", "CmdOrCtrl+Q"}}) {
        const platform::MenuItem* item = desktop.menu.item(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->accelerator, std::optional<std::string>(key)) << id;
    }

    connect();
    // Each report carries a larger sequence than the one before it; the document id is read after
    // the first report is delivered.
    std::uint64_t sequence = 1;
    deliver(report(sequence));
    const std::string document = document_id();
    for (const auto& [id, action] : {std::pair{"reload", Action::reload}, std::pair{"quit", Action::quit}}) {
        SCOPED_TRACE(id);
        main->view.scripts.clear();
        ASSERT_TRUE(desktop.menu.activate(id));
        const std::string challenge = challenge_id();
        ASSERT_FALSE(challenge.empty());
        EXPECT_EQ(main->view.scripts, std::vector<std::string>{guarded::challenge_script(action, challenge, document)});
        EXPECT_EQ(main->view.reloads, 0);
        EXPECT_FALSE(desktop.loop_ended);
        // Withdrawn unanswered, with the page busy: neither reload nor quit happens by itself.
        deliver(report(++sequence, {BusyReason::unsaved_work}));
        clock.advance(1500ms);
        while (desktop.run_delayed()) {}
        while (!desktop.open_boxes().empty()) desktop.answer_box_cancel();
        desktop.run_pending();
        EXPECT_EQ(main->view.reloads, 0);
        EXPECT_FALSE(desktop.loop_ended);
        // An idle report is sent before the next id, so each id starts from the same page state.
        deliver(report(++sequence));
    }
}

TEST_F(MenuShortcuts, QuitKeyWithASettledAnswerEndsWithCodeZero) {
    ASSERT_TRUE(menu::install(app));
    connect();
    deliver(report(1));
    ASSERT_TRUE(desktop.menu.activate(menu::kQuitId));
    // A report that names the challenge id answers it, and quit then completes on the pending
    // tasks without opening any dialog.
    deliver(report(2, {}, challenge_id()));
    desktop.run_pending();
    EXPECT_TRUE(exited());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(MenuShortcuts, ReloadKeyWithASettledAnswerReloadsTheMainPage) {
    ASSERT_TRUE(menu::install(app));
    connect();
    deliver(report(1));
    ASSERT_TRUE(desktop.menu.activate(menu::kReloadId));
    deliver(report(2, {}, challenge_id()));
    clock.advance(300ms);
    desktop.run_pending();
    while (desktop.run_delayed()) desktop.run_pending();
    EXPECT_EQ(main->view.reloads, 1);
    EXPECT_FALSE(desktop.loop_ended);
}

}  // namespace
}  // namespace tarnwick
