/*
 * Exercises the dialog layer against a fake desktop. message() queues boxes in DialogState, and
 * the fake's run_pending performs the deferred presentation steps: one step shows one box, and
 * after it is answered another step shows the next. The tests cover order, the cap on waiting
 * requests, duplicate refusal, which window parents a box and how it is raised, the failure paths
 * that answer false, how a box result reads as one boolean, and the defer, save panel and notify
 * helpers. Every answer reaches the callback given to message(), and the fixture records each one
 * under its title/text name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake/fake_desktop.hpp"
#include "foundation/dialogs.hpp"

namespace tarnwick::dialogs {
namespace {

using platform::Buttons;

class DialogQueueTest : public ::testing::Test {
protected:
    // DialogState must be managed by the app before message() is used, since the queue the tests
    // inspect lives there.
    DialogQueueTest() : app(desktop, clock) { app.manage<DialogState>(); }

    // Asks for a box and records its answer under the given name.
    void ask(const std::string& title, const std::string& text, Buttons buttons = Buttons::ok()) {
        // The name is title and text joined by a slash, e.g. "T/one", the same pair duplicates are
        // judged by.
        const std::string name = title + "/" + text;
        message(app, title, text, std::move(buttons),
                [this, name](bool answer) { answers.emplace_back(name, answer); });
    }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
    // Holds answers in the order callbacks fired, whether from an answered box or an immediate
    // refusal.
    std::vector<std::pair<std::string, bool>> answers;
};

TEST_F(DialogQueueTest, ShowsOneBoxAtATimeInOrderAndDrainsToIdle) {
    desktop.add_window("main");
    ask("T", "one");
    ask("T", "two");
    // message() only enqueues; nothing reaches the screen until run_pending performs a
    // presentation step.
    EXPECT_TRUE(desktop.boxes.empty()) << "presentation is deferred, never inline";
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.text, "one");
    EXPECT_EQ(desktop.boxes[0].parent, "main");
    EXPECT_TRUE(desktop.answer_box_ok());
    // Answering records the result but shows nothing new; only the following run_pending brings
    // "two" on screen.
    EXPECT_EQ(desktop.boxes.size(), 1u) << "the next box waits for the next presentation step";
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 2u);
    EXPECT_EQ(desktop.boxes[1].box.text, "two");
    EXPECT_TRUE(desktop.answer_box_cancel());
    desktop.run_pending();
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"T/one", true}, {"T/two", false}}));
    // After the last answer and one more step the queue is fully idle: it is not presenting, has
    // no current box and has nothing waiting.
    auto queue = app.state<DialogState>().queue.lock();
    EXPECT_FALSE(queue->presenting);
    EXPECT_FALSE(queue->current.has_value());
    EXPECT_TRUE(queue->messages.empty());
}

TEST_F(DialogQueueTest, AtMostEightWaitBehindTheBoxOnScreen) {
    desktop.add_window("main");
    ask("T", "shown");
    desktop.run_pending();
    for (int i = 0; i < 8; ++i) ask("T", "waiting " + std::to_string(i));
    EXPECT_TRUE(answers.empty());
    ask("T", "ninth");
    // With one box shown and eight waiting, the ninth is answered false synchronously, inside
    // message() itself.
    ASSERT_EQ(answers.size(), 1u) << "refused before message() returned";
    EXPECT_EQ(answers[0], std::make_pair(std::string("T/ninth"), false));
    // Once the box on screen is answered and the next is taken, seven wait: room for one more.
    desktop.answer_box_ok();
    desktop.run_pending();
    ask("T", "admitted");
    EXPECT_EQ(answers.size(), 2u);
    // Seven still waiting plus the admitted request make eight, the cap again.
    EXPECT_EQ(app.state<DialogState>().queue.lock()->messages.size(), 8u);
}

TEST_F(DialogQueueTest, DuplicatesAreJudgedByTitleAndTextOnly) {
    desktop.add_window("main");
    ask("Quit Tarnwick?", "text");
    desktop.run_pending();
    ask("Quit Tarnwick?", "text", Buttons::ok_cancel());  // same as the box on screen, other buttons
    ask("Quit Tarnwick?", "other text");                  // same title, other text: admitted
    ask("Quit Tarnwick?", "other text");                  // same as a waiting request
    ask("quit tarnwick?", "text");                        // case matters
    // Both refusals are answered false at once; the lowercase title is a different key, so it
    // waits.
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"Quit Tarnwick?/text", false},
                                                                  {"Quit Tarnwick?/other text", false}}));
    // "other text" waits once and the lowercase title once; the box on screen is not counted among
    // the waiting.
    EXPECT_EQ(app.state<DialogState>().queue.lock()->messages.size(), 2u);

    // Between an answer and the next presentation step the answered box is still current.
    desktop.answer_box_ok();
    // The answered box stays current until the next run_pending, so this repeat of it is still
    // refused.
    ask("Quit Tarnwick?", "text");
    EXPECT_EQ(answers.back(), std::make_pair(std::string("Quit Tarnwick?/text"), false));
}

TEST_F(DialogQueueTest, ParentChoiceOrder) {
    struct Case {
        bool support;
        bool support_focused;
        bool main;
        const char* parent;
    };
    // Trace: a focused support window wins; an unfocused one yields to main; support is used when
    // main is absent; with neither there is no parent, even though a focused aux window exists.
    const Case cases[] = {
        {true, true, true, "support"},   {true, false, true, "main"}, {false, false, true, "main"},
        {true, false, false, "support"}, {false, false, false, ""},
    };
    for (const auto& c : cases) {
        fake::FakeDesktop d;
        // A fresh desktop per case keeps windows from earlier cases out of the choice.
        App a(d, clock);
        if (c.support) d.add_window("support").focused = c.support_focused;
        if (c.main) d.add_window("main");
        d.add_window("aux-1").focused = true;  // document windows never parent a box
        auto chosen = parent(a);
        // No parent compares as an empty label.
        EXPECT_EQ(chosen ? chosen->label() : std::string(), c.parent);
    }
}

// No window is added, so no parent exists; the requests are still queued and answered false only
// when run_pending runs, with no box shown.
TEST_F(DialogQueueTest, WithoutAParentEveryRequestIsAnsweredFalseOnTheMainThread) {
    ask("T", "a");
    ask("T", "b");
    EXPECT_TRUE(answers.empty());
    desktop.run_pending();
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"T/a", false}, {"T/b", false}}));
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_FALSE(app.state<DialogState>().queue.lock()->presenting);
}

TEST_F(DialogQueueTest, RaisesAShownParentAndLeavesAHiddenOneAway) {
    auto& main = desktop.add_window("main");
    main.visible = false;
    ask("T", "hidden");
    desktop.run_pending();
    EXPECT_TRUE(main.calls.empty()) << "a window hidden to the tray is not brought back by a box";
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].parent, "") << "the box comes on its own";
    desktop.answer_box_ok();
    desktop.run_pending();

    main.visible = true;
    ask("T", "x");
    desktop.run_pending();
    // A visible parent is raised with exactly these calls, in this order, before its box appears.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_EQ(desktop.boxes.back().parent, "main");
    // A parent that refuses every operation still gets its box.
    main.fail_everything = true;
    desktop.answer_box_ok();
    desktop.run_pending();
    ask("T", "y");
    desktop.run_pending();
    EXPECT_EQ(desktop.boxes.size(), 3u);
}

TEST_F(DialogQueueTest, PoisonedQueueAnswersFalseAtOnceAndShowsNothing) {
    desktop.add_window("main");
    // A poisoned queue lock makes message() answer false immediately instead of queueing.
    app.state<DialogState>().queue.poison_for_testing();
    ask("T", "x");
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].second);
    desktop.run_pending();
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST(DialogAnswers, ReadAsOneBoolean) {
    using Kind = platform::BoxResult::Kind;
    const auto custom = Buttons::ok_cancel_custom("Quit anyway", "Keep working");
    struct Case {
        Buttons buttons;
        platform::BoxResult result;
        bool expected;
    };
    // Ok and Yes read true, Cancel and No false; a Label result is true only when it equals the
    // affirmative button's text exactly, so "OK" fails where "Ok" passes.
    const Case cases[] = {
        {Buttons::ok(), {Kind::Ok, {}}, true},
        {Buttons::ok_cancel(), {Kind::Cancel, {}}, false},
        {Buttons::ok_cancel(), {Kind::Yes, {}}, true},
        {Buttons::ok_cancel(), {Kind::No, {}}, false},
        {custom, {Kind::Label, "Quit anyway"}, true},
        {custom, {Kind::Label, "Keep working"}, false},
        {custom, {Kind::Cancel, {}}, false},
        {Buttons::ok_cancel(), {Kind::Label, "Ok"}, true},
        {Buttons::ok_cancel(), {Kind::Label, "OK"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(affirmative(c.buttons, c.result), c.expected) << c.result.label;
}

TEST(Defer, NeverRunsInsideTheCaller) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    std::vector<std::string> order;
    // The inner defer, queued while the outer callback runs, executes after the outer one finishes
    // within the same run_pending, never nested inside it.
    defer(app, [&](App&) {
        order.push_back("outer");
        defer(app, [&](App&) { order.push_back("inner"); });
        order.push_back("outer done");
    });
    order.push_back("caller returned");
    desktop.run_pending();
    EXPECT_EQ(order, (std::vector<std::string>{"caller returned", "outer", "outer done", "inner"}));
    // After the loop ended, deferred work is dropped.
    desktop.loop_ended = true;
    defer(app, [&](App&) { order.push_back("late"); });
    desktop.run_pending();
    EXPECT_EQ(order.back(), "inner");
}

TEST(SaveExport, AttachesToTheParentOrAnswersNoPath) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    std::vector<std::optional<std::string>> results;
    // With no window there is no parent, so the callback gets nullopt before save_export returns
    // and no panel opens.
    save_export(app, "report.pdf", [&](std::optional<std::string> path) { results.push_back(path); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].has_value());
    EXPECT_TRUE(desktop.panels.empty());

    desktop.add_window("main");
    // The focused support window outranks main as the panel's parent.
    desktop.add_window("support").focused = true;
    save_export(app, "report.pdf", [&](std::optional<std::string> path) { results.push_back(path); });
    ASSERT_EQ(desktop.panels.size(), 1u);
    EXPECT_EQ(desktop.panels[0].parent, "support");
    EXPECT_EQ(desktop.panels[0].panel.title, "Save Tarnwick export");
    EXPECT_EQ(desktop.panels[0].panel.suggested_name, "report.pdf");
    // Completing the panel hands its path straight to the callback.
    desktop.panels[0].done(std::string("/tmp/report.pdf"));
    EXPECT_EQ(results.back(), std::optional<std::string>("/tmp/report.pdf"));
}

TEST(Notify, IsAPlainOkBoxTitledTarnwick) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    app.manage<DialogState>();
    desktop.add_window("main");
    // notify goes through the same deferred queue, so its box appears only after run_pending.
    notify(app, "The page could not reload. Your current work remains open.");
    desktop.run_pending();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].box.title, "Tarnwick");
    EXPECT_EQ(desktop.boxes[0].box.buttons, Buttons::ok());
}

}  // namespace
}  // namespace tarnwick::dialogs
