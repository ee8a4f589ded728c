/*
 * Tests the support window's command from argument to reply. It reads the `action` argument,
 * checks which window sent it and from what URL, runs each action against a SupportOps, and
 * chooses how `retry` reloads. RecordingOps takes the place of the desktop: it appends each call
 * it receives to `log` in order, and its flags force failures. Tests can then compare both the
 * reply text and the exact call sequence. The command test also fixes the check order as argument,
 * then sender, then action, and no SupportOps call happens before all checks pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/support_action.hpp"

namespace tarnwick::support {
namespace {

constexpr std::string_view kOrigin = "https://app.example.test";
constexpr std::string_view kPage = "tarnwick://localhost/index.html";

class RecordingOps : public SupportOps {
public:
    Result<std::string> enable_notifications() override {
        log.emplace_back("enable");
        return std::string("Incoming notifications are on.");
    }
    Result<std::string> disable_notifications() override {
        log.emplace_back("disable");
        // Disabling always fails here, so the table covers how perform passes an operation's own
        // error text through as the reply.
        return fail("Incoming notifications could not be turned off.");
    }
    std::string notification_status() override {
        log.emplace_back("status");
        // Reports "off" no matter what was enabled before, so the table's status reply is fixed
        // for every fresh instance.
        return "Incoming notifications are off.";
    }
    // Hands out the shared activity record without logging, so tests can mark or poison `state`
    // and the log still shows only the side effects.
    GuardedMutex<lifecycle::ActivityState>& activity() override { return state; }
    bool main_window_exists() override {
        log.emplace_back("main?");
        return main_window;
    }
    // Hooks are read without a log entry, so a retry log shows only "main?" before perform decides
    // whether to load.
    [[nodiscard]] bool main_hooks_installed() const override { return hooks; }
    Result<void> load_main_home() override {
        log.emplace_back("load-home");
        if (load_error) return fail(*load_error);
        return {};
    }
    Result<void> open_in_browser(const std::string& url) override {
        log.push_back("open:" + url);
        if (browser_fails) return fail("xdg-open exited with status 3");
        return {};
    }
    // Not logged, which is why the diagnostics row expects an empty log.
    std::string diagnostics() override { return "Tarnwick\n"; }
    Result<void> copy_diagnostics() override {
        log.emplace_back("copy");
        if (clipboard_fails)
            return fail("The system clipboard is unavailable. Show Diagnostics to copy the text manually.");
        return {};
    }
    void request(lifecycle::Action action) override {
        log.push_back("request:" + std::string(lifecycle::name(action)));
    }
    void check_updates() override { log.emplace_back("check"); }
    void download_update() override { log.emplace_back("download"); }
    void confirm_install() override { log.emplace_back("install"); }

    // A default-constructed record counts as fresh, so with the defaults below, retry takes the
    // load-home path.
    GuardedMutex<lifecycle::ActivityState> state;
    bool main_window = true;
    bool hooks = true;
    std::optional<std::string> load_error;
    bool browser_fails = false;
    bool clipboard_fails = false;
    std::vector<std::string> log;
};

// Each literal passed here must be valid JSON, because value() is taken without a check.
json::Value args(std::string_view text) { return json::parse_strict(text).value(); }

TEST(SupportActionArgument, BothFormsReadAndEverythingElseIsRefused) {
    // The loop index must equal the enum value, so kActionNames has to stay in the same order as
    // SupportAction.
    for (std::size_t i = 0; i < kActionNames.size(); ++i) {
        const std::string name(kActionNames[i]);
        SCOPED_TRACE(name);
        const auto as_text = read_action(args(R"({"action":")" + name + "\"}"));
        // Object form: a single key naming the action, whose value is null.
        const auto as_object = read_action(args(R"({"action":{")" + name + "\":null}}"));
        ASSERT_TRUE(as_text);
        ASSERT_TRUE(as_object);
        EXPECT_EQ(static_cast<std::size_t>(*as_text), i);
        EXPECT_EQ(*as_object, *as_text);
        EXPECT_EQ(support::name(*as_text), name);
    }
    // Keys the command does not take are ignored, as for every command.
    EXPECT_TRUE(read_action(args(R"({"action":"quit","extra":1})")));

    // All of these are refused with the same fixed message: different case or a trailing space, an
    // empty name, a non-string, an object whose value is not null, two keys, an unknown key, a
    // misspelt argument key, and a top level that is not an object.
    for (const char* text : {
             R"({"action":"Quit"})",
             R"({"action":"quit "})",
             R"({"action":""})",
             R"({"action":null})",
             R"({"action":5})",
             R"({"action":["quit"]})",
             R"({"action":{}})",
             R"({"action":{"quit":0}})",
             R"({"action":{"quit":{}}})",
             R"({"action":{"quit":null,"retry":null}})",
             R"({"action":{"nope":null}})",
             R"({"Action":"quit"})",
             R"({"quit":null})",
             R"({})",
             R"("quit")",
             R"(["quit"])",
             R"(null)",
         }) {
        SCOPED_TRACE(text);
        const auto refused = read_action(args(text));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), invalid_action_error());
    }
    // The message names every accepted action, so adding an action means changing this text as
    // well.
    EXPECT_EQ(invalid_action_error(),
              "invalid args `action` for command `support_action`: expected one of "
              "`enable_incoming_notifications`, `disable_incoming_notifications`, `incoming_notification_status`, "
              "`retry`, `open_browser`, `diagnostics`, `copy_diagnostics`, `quit`, `check_updates`, "
              "`download_update`, `install_update`");
}

TEST(SupportActionSender, LabelThenReadableUrlThenTheBuiltInPage) {
    struct Case {
        std::string label;
        std::optional<std::string> url;
        std::optional<std::string_view> error;
    };
    // Only the "support" label passes, with a URL on the localhost built-in page (root or
    // index.html, optionally with a fragment). A query string, another host, another scheme or
    // unparsable text is restricted. A missing URL gives kUrlUnavailable only once the label has
    // passed.
    for (const auto& c : std::vector<Case>{
             {"support", std::string(kPage), std::nullopt},
             {"support", std::string("tarnwick://localhost/"), std::nullopt},
             {"support", std::string("tarnwick://localhost/index.html#diagnostics"), std::nullopt},
             {"main", std::string(kPage), kRestricted},  // even if the router let it through
             {"main", std::nullopt, kRestricted},        // the label is judged first
             {"aux-1", std::string(kPage), kRestricted},
             {"support", std::nullopt, kUrlUnavailable},
             {"support", std::string("https://app.example.test/"), kRestricted},  // left the built-in page
             {"support", std::string("tarnwick://localhost/index.html?x=1"), kRestricted},
             {"support", std::string("tarnwick://evil.test/index.html"), kRestricted},
             {"support", std::string("not a url"), kRestricted},
         }) {
        SCOPED_TRACE(c.label + " " + c.url.value_or("(unreadable)"));
        const auto checked = check_sender(c.label, c.url);
        if (c.error) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked);
        }
    }
}

TEST(SupportActionTable, EachActionAnswersItsFixedReply) {
    struct Case {
        SupportAction action;
        std::string reply;  // prefixed "error:" for an error
        std::vector<std::string> log;
    };
    // Each case is checked on a fresh RecordingOps, so the expected log lists only the calls made
    // by that one action.
    const std::vector<Case> cases{
        {SupportAction::enable_incoming_notifications, "Incoming notifications are on.", {"enable"}},
        {SupportAction::disable_incoming_notifications,
         "error:Incoming notifications could not be turned off.",
         {"disable"}},
        {SupportAction::incoming_notification_status, "Incoming notifications are off.", {"status"}},
        {SupportAction::open_browser,
         "The canonical site was opened in your browser. It uses a separate login session.",
         {"open:https://app.example.test"}},
        {SupportAction::diagnostics, "Tarnwick\n", {}},
        {SupportAction::copy_diagnostics, "Sanitised diagnostics were copied.", {"copy"}},
        {SupportAction::quit, "A safe quit was requested.", {"request:quit"}},
        {SupportAction::check_updates, "Desktop update check requested.", {"check"}},
        {SupportAction::download_update, "Desktop update download requested.", {"download"}},
        {SupportAction::install_update, "Safe install confirmation requested.", {"install"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.action)));
        RecordingOps ops;
        const auto answer = perform(ops, c.action, kOrigin);
        EXPECT_EQ(answer ? *answer : "error:" + answer.error(), c.reply);
        EXPECT_EQ(ops.log, c.log);
    }

    // The opener's own error is not passed on; neither is the clipboard's beyond its fixed text.
    RecordingOps failing;
    failing.browser_fails = true;
    failing.clipboard_fails = true;
    // The opener's status text is replaced by a fixed reply. The clipboard error below keeps its
    // text only because it is already the fixed wording.
    EXPECT_EQ(perform(failing, SupportAction::open_browser, kOrigin).error(), "The browser could not be opened");
    EXPECT_EQ(perform(failing, SupportAction::copy_diagnostics, kOrigin).error(),
              "The system clipboard is unavailable. Show Diagnostics to copy the text manually.");
}

TEST(SupportActionRetry, FreshDocumentLoadsHomeOnlyWithItsHooksInstalled) {
    RecordingOps fresh;
    // A fresh record asks whether the main window exists, then loads home. Both calls are in the
    // log in that order.
    EXPECT_EQ(perform(fresh, SupportAction::retry, kOrigin).value(), kRetryRequested);
    EXPECT_EQ(fresh.log, (std::vector<std::string>{"main?", "load-home"}));

    // The window was left blank on purpose because its gate or navigation policy is missing:
    // loading the hosted application there would run it unguarded.
    RecordingOps unhooked;
    unhooked.hooks = false;
    // With hooks missing, perform stops before load_main_home, so the log holds only the existence
    // check.
    EXPECT_EQ(perform(unhooked, SupportAction::retry, kOrigin).error(), kRetryCouldNotStart);
    EXPECT_EQ(unhooked.log, std::vector<std::string>{"main?"});

    // No main window is named first, whatever else is missing.
    RecordingOps no_main;
    no_main.main_window = false;
    no_main.hooks = false;
    // The window check comes first, so its error wins even though the hooks are also missing.
    EXPECT_EQ(perform(no_main, SupportAction::retry, kOrigin).error(), kMainWindowUnavailable);
    EXPECT_EQ(no_main.log, std::vector<std::string>{"main?"});

    // A load that could not be asked for is the one fixed text, not the webview's own.
    RecordingOps refused;
    refused.load_error = "The navigation rules could not be applied.";
    // Whatever text the load gives back, the reply is kRetryCouldNotStart.
    EXPECT_EQ(perform(refused, SupportAction::retry, kOrigin).error(), kRetryCouldNotStart);

    RecordingOps poisoned;
    poisoned.state.poison_for_testing();
    // A poisoned lock is answered before any SupportOps call, as the empty log below shows.
    EXPECT_EQ(perform(poisoned, SupportAction::retry, kOrigin).error(), kLifecycleUnavailable);
    EXPECT_TRUE(poisoned.log.empty());
}

TEST(SupportActionRetry, AnyTraceOfWorkTakesTheGuardedReload) {
    using Mark = void (*)(lifecycle::ActivityState&);
    // Each mark alone makes the record count as no longer fresh.
    const std::vector<std::pair<const char*, Mark>> marks{
        {"navigated", [](lifecycle::ActivityState& s) { s.navigated = true; }},
        {"ever_ready", [](lifecycle::ActivityState& s) { s.ever_ready = true; }},
        {"connected", [](lifecycle::ActivityState& s) { s.connected = true; }},
        {"document window", [](lifecycle::ActivityState& s) { s.auxiliary_windows.insert("aux-1"); }},
        {"download", [](lifecycle::ActivityState& s) { s.download_busy = true; }},
        {"update", [](lifecycle::ActivityState& s) { s.update_busy = true; }},
        {"print", [](lifecycle::ActivityState& s) { s.print_busy = true; }},
    };
    for (const auto& [what, mark] : marks) {
        SCOPED_TRACE(what);
        // Both hook settings give the same result: once work has been seen, retry only requests a
        // reload and never calls main_window_exists.
        for (const bool hooks : {true, false}) {
            RecordingOps ops;
            ops.hooks = hooks;
            // The lock guard is a temporary and is released at the end of this statement, before
            // perform locks the same mutex again.
            mark(*ops.state.lock());
            EXPECT_EQ(perform(ops, SupportAction::retry, kOrigin).value(), kRetryRequested);
            EXPECT_EQ(ops.log, std::vector<std::string>{"request:reload"});
        }
    }
    // The commit flag is no part of freshness.
    RecordingOps committed;
    committed.state.lock()->committed = true;
    // `committed` alone leaves the record fresh, so retry_plan still picks load_home.
    EXPECT_EQ(retry_plan(committed.state).value(), RetryPlan::load_home);
}

TEST(SupportActionCommand, ArgumentThenSenderThenAction) {
    RecordingOps ops;
    // Argument first: an unknown action sent from the main window gets the argument error, not
    // kRestricted.
    EXPECT_EQ(support_action(ops, "main", std::nullopt, args(R"({"action":"nope"})"), kOrigin).error(),
              invalid_action_error());
    EXPECT_EQ(support_action(ops, "main", std::string(kPage), args(R"({"action":"quit"})"), kOrigin).error(),
              kRestricted);
    // Neither refusal reached SupportOps.
    EXPECT_TRUE(ops.log.empty());
    EXPECT_EQ(support_action(ops, "support", std::string(kPage), args(R"({"action":{"quit":null}})"), kOrigin).value(),
              kQuitRequested);
    EXPECT_EQ(ops.log, std::vector<std::string>{"request:quit"});
}

}  // namespace
}  // namespace tarnwick::support
