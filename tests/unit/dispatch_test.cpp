/*
 * Covers how a page's command call is admitted and answered. invoke::location classifies the
 * calling document's URL. invoke::route refuses unknown names, and names not granted for the
 * window's label and location, answering those calls itself; it passes every other call to a
 * handler as an invoke::Call. command_dispatch is the real handler: it answers some commands
 * before returning and others from a TaskPool. Each path is checked by capturing the single
 * response sent back to the page.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_dispatch.hpp"
#include "bridge/invoke.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using bridge_fixture::app_url;

// Whose a calling document is comes from the URL classifier alone, blob URLs included.
TEST(InvokeLocation, TheClassifierSaysWhoseADocumentIs) {
    using L = config::PageLocation;
    // Only a single blob: prefix over the app origin counts as the app's; a doubled prefix, a
    // foreign origin and the 9000-character URL all read as Other.
    const std::string origin(config::kAppOrigin);
    const std::string oversized = "blob:" + origin + "/" + std::string(9000, 'a');
    const struct {
        std::string url;
        L expected;
    } cases[] = {
        {app_url("/quotes"), L::AppOrigin},
        {"blob:" + origin + "/0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::AppOrigin},
        {"blob:blob:" + origin + "/0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::Other},
        {oversized, L::Other},
        {"blob:https://elsewhere.example/0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::Other},
        {"about:blank", L::AboutBlank},
        {"https://elsewhere.example/", L::Other},
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.url);
        // Failure messages are cut to 80 characters so the oversized case stays readable.
        ASSERT_TRUE(parsed) << c.url.substr(0, 80);
        EXPECT_EQ(invoke::location(*parsed), c.expected) << c.url.substr(0, 80);
    }
}

// Holds what the send callback received: the command name, the response, and the callback and
// error ids echoed from the request.
struct Answer {
    std::string cmd;
    invoke::Response response;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};

class RouteTest : public ::testing::Test {
protected:
    RouteTest() : app(desktop, clock) {}

    invoke::Request request(const std::string& cmd, const std::string& url) {
        // Every request carries callback id 1, error id 2 and an empty object body; the tests
        // expect both ids echoed in the answer.
        return invoke::Request{cmd, 1, 2, *url::parse(url), json::Value::object(), ""};
    }

    // Routes the call from the window and gives what the page would be answered; `handled`
    // records the calls that reached the handler.
    std::optional<Answer> route(const std::string& label, const std::string& cmd, const std::string& url) {
        // Windows are created on first use, so each case can name any label.
        if (!desktop.window(label)) desktop.add_window(label);
        std::optional<Answer> answer;
        invoke::route(
            app, desktop.window(label), request(cmd, url),
            [&answer](const invoke::WebViewHandle&, const std::string& c, const invoke::Response& r, std::uint32_t cb,
                      std::uint32_t err) {
                answer = Answer{c, r, cb, err};
            },
            [this](invoke::Call call) {
                handled.push_back(call.request.cmd + "@" + call.window->label());
                // Returning false tells route that the handler does not know the command.
                if (call.request.cmd == "declined") return false;
                call.resolve(invoke::Response::success(true));
                call.resolve(invoke::Response::success(false));  // only the first answer counts
                return true;
            });
        // Stays empty if route sent nothing.
        return answer;
    }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
    std::vector<std::string> handled;
};

TEST_F(RouteTest, ChecksTheExactNameAndTheGrantForLabelAndLocation) {
    const std::string blank = "about:blank";
    const std::string support_page = "tarnwick://localhost/index.html";
    struct Case {
        const char* label;
        const char* cmd;
        std::string url;
        std::string failure;  // empty: reaches the handler
    };
    // Names must match exactly, so a changed case, a trailing space, an empty name or an unlisted
    // name is unknown. A known name must also be granted for both the window label and the page
    // location; even a port on the support page's URL breaks the match.
    const Case cases[] = {
        {"main", "report_activity", app_url("/dashboard?x#y"), ""},
        {"main", "window_chrome", app_url("/comms"), ""},
        {"support", "support_action", support_page, ""},
        {"aux-1", "print_document", app_url("/quotes/1/print"), ""},
        {"aux-1", "print_document", blank, ""},
        {"aux-1", "print_document", "blob:" + app_url("/0f8fad5b-d9cb-469f-a165-70867728950e"), ""},
        {"main", "Report_activity", app_url("/"), "Unknown command"},
        {"main", "report_activity ", app_url("/"), "Unknown command"},
        {"main", "open_url", app_url("/"), "Unknown command"},
        {"main", "", app_url("/"), "Unknown command"},
        {"support", "report_activity", support_page, "Command report_activity is not allowed in this window"},
        {"main", "report_activity", blank, "Command report_activity is not allowed in this window"},
        {"main", "report_activity", "https://other.example.test/dashboard",
         "Command report_activity is not allowed in this window"},
        {"main", "report_activity", "http" + app_url("/").substr(5),
         "Command report_activity is not allowed in this window"},
        {"main", "print_document", app_url("/"), "Command print_document is not allowed in this window"},
        {"aux-1", "print_document", "blob:https://other.example.test/0f8fad5b-d9cb-469f-a165-70867728950e",
         "Command print_document is not allowed in this window"},
        {"aux-1", "print_document", "about:blank#x", "Command print_document is not allowed in this window"},
        {"aux-1", "window_chrome", app_url("/"), "Command window_chrome is not allowed in this window"},
        {"main", "support_action", app_url("/"), "Command support_action is not allowed in this window"},
        {"support", "support_action", "tarnwick://localhost:9/index.html",
         "Command support_action is not allowed in this window"},
    };
    for (const auto& c : cases) {
        handled.clear();
        const auto answer = route(c.label, c.cmd, c.url);
        const std::string name = std::string(c.label) + " " + c.cmd + " " + c.url;
        // Refusals and handled calls alike produce one answer that echoes the command and both
        // ids.
        ASSERT_TRUE(answer) << name << ": every routed call is answered exactly once";
        EXPECT_EQ(answer->cmd, c.cmd) << name;
        EXPECT_EQ(answer->callback, 1u) << name;
        EXPECT_EQ(answer->error, 2u) << name;
        if (c.failure.empty()) {
            // A granted call reaches the handler once, tagged with the calling window's label.
            EXPECT_EQ(handled, std::vector<std::string>{std::string(c.cmd) + "@" + c.label}) << name;
            EXPECT_EQ(answer->response.kind, invoke::Response::Kind::json) << name;
            // The body "true" shows that the first resolve won over the second.
            EXPECT_EQ(answer->response.body, "true") << name;
        } else {
            EXPECT_TRUE(handled.empty()) << name;
            EXPECT_EQ(answer->response.kind, invoke::Response::Kind::failure) << name;
            // Refusals carry their text as a JSON string error and never reach the handler.
            EXPECT_EQ(answer->response.error, json::Value(c.failure)) << name;
        }
    }
}

TEST_F(RouteTest, ACommandTheHandlerDeclinesIsUnknown) {
    // This table grants "declined" in main, so route knows the name; the handler's false still
    // turns into "Unknown command".
    const std::vector<config::CommandPermission> table{{"declined", "main", {config::PageLocation::AppOrigin}}};
    desktop.add_window("main");
    std::optional<invoke::Response> answer;
    invoke::route(
        app, desktop.window("main"), request("declined", app_url("/")),
        [&answer](const invoke::WebViewHandle&, const std::string&, const invoke::Response& r, std::uint32_t,
                  std::uint32_t) { answer = r; },
        [](invoke::Call) { return false; }, table);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, json::Value("Unknown command"));
}

// ---- The dispatcher ---------------------------------------------------------------------------

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() : app(desktop, clock) { app.manage<ShellState>(); }

    // Builds a Call whose resolve fulfils the fixture's promise, so a test can tell whether the
    // answer came before command_dispatch returned.
    invoke::Call call(const std::string& label, const std::string& cmd, json::Value body) {
        if (!desktop.window(label)) desktop.add_window(label);
        return invoke::Call{&app, desktop.window(label),
                            invoke::Request{cmd, 1, 2, *url::parse(app_url("/")), std::move(body), ""},
                            [this](invoke::Response r) { answers.set_value(std::move(r)); }};
    }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
    // command_dispatch receives this pool for the commands it answers off the caller's thread.
    tasks::TaskPool pool{2};
    std::promise<invoke::Response> answers;
};

TEST_F(DispatchTest, SynchronousCommandsAnswerBeforeReturning) {
    desktop.add_window("main").view.url_ = app_url("/dashboard");
    auto answer = answers.get_future();
    // The body {report: 1} fails the activity schema, and the failure is sent before
    // command_dispatch returns.
    EXPECT_TRUE(command_dispatch(call("main", "report_activity", json::Value{{"report", 1}}), pool));
    // wait_for(0s) being ready means the answer was already set when the call returned.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(answer.get().error, json::Value("Activity schema rejected"));
}

TEST_F(DispatchTest, WindowChromeIsNotAvailableYet) {
    auto answer = answers.get_future();
    // route grants window_chrome, but command_dispatch answers it as unavailable, synchronously.
    EXPECT_TRUE(command_dispatch(call("main", "window_chrome", json::Value{{"action", "overlay"}}), pool));
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(answer.get().error, json::Value("This command is not available"));
}

TEST_F(DispatchTest, AsynchronousCommandsAnswerFromThePool) {
    for (const char* cmd : {"print_document", "support_action"}) {
        // A promise can be fulfilled only once, so each command gets a fresh one.
        answers = std::promise<invoke::Response>();
        auto answer = answers.get_future();
        EXPECT_TRUE(command_dispatch(call("aux-1", cmd, json::Value::object()), pool)) << cmd;
        // These answers come from the pool, so the test waits up to ten seconds rather than
        // expecting them ready at once.
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << cmd;
        EXPECT_EQ(answer.get().error, json::Value("This command is not available")) << cmd;
    }
}

TEST_F(DispatchTest, OtherNamesAreNotHandled) {
    for (const char* cmd : {"Report_activity", "report_activity ", "print", ""}) {
        // Anything but an exact known name returns false, which route reports as "Unknown
        // command".
        EXPECT_FALSE(command_dispatch(call("main", cmd, json::Value::object()), pool)) << cmd;
    }
}

}  // namespace
}  // namespace tarnwick
