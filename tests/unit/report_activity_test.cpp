/*
 * Tests the handler that takes a page's activity report. The fixture manages the shell,
 * background, attention and notification states, navigates the activity state to a fresh connected
 * document, and gives the fake main window a URL on the app. Each test sends a JSON body through
 * report_activity by way of error_of, which turns the result into its error text or "<success>".
 * It then checks that text and, where it matters, what the shared activity state kept. The cases
 * cover the sending window and origin, the 2048-byte compact bound and its counting writer, the
 * accepted body shapes, sequence order, and the answers for a stale document, a poisoned lock and
 * a refused navigation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "bridge/report_activity.hpp"
#include "model/shell_state.hpp"
#include "presence/attention.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick {
namespace {

using bridge_fixture::app_url;

class ReportActivityTest : public ::testing::Test {
protected:
    // navigate() must run before document is copied, since its fresh document_session_id is the
    // one every report() body names; a report for any other id is refused as inactive.
    ReportActivityTest() : app(desktop, clock) {
        app.manage<ShellState>();
        // The fan-out of an accepted report reaches the three call leases.
        app.manage<background::BackgroundState>();
        app.manage<attention::AttentionState>();
        app.manage<notifications::NotificationState>();
        auto activity = app.state<ShellState>().activity.lock();
        activity->navigate();
        activity->connected = true;
        document = activity->document_session_id;
        main_window = &desktop.add_window("main");
        main_window->view.url_ = app_url("/dashboard/quotes?tab=open");
    }

    // A valid report in its object form for the current document, with only the sequence varying.
    // Within one test, accepted sequences must keep rising, so tests pick them in order.
    json::Value report(std::uint64_t sequence) const {
        return json::Value{{"protocolVersion", 1u}, {"documentSessionId", document},
                           {"sequence", sequence},  {"ready", true},
                           {"knowledge", "known"},  {"busyReasons", json::Value::array()}};
    }

    // A label other than "main" adds a new fake window under that label, so a non-main sender can
    // be tried. "main" reuses the fixture's window, whose URL a test may have changed beforehand.
    std::string error_of(const std::string& label, const invoke::Body& body) {
        fake::FakeWindow& window = label == "main" ? *main_window : desktop.add_window(label);
        const auto result = report_activity(app, window, body);
        return result ? std::string("<success>") : result.error();
    }
    std::string error_of(const invoke::Body& body) { return error_of("main", body); }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
    std::string document;
    fake::FakeWindow* main_window = nullptr;
};

// Every refused sender gets one of two errors: a URL that is empty or cannot be read is
// "unavailable", and any readable URL other than the app's is "restricted".
TEST_F(ReportActivityTest, OnlyTheMainWindowOnTheCompiledOriginMayReport) {
    const json::Value body{{"report", report(1)}};
    EXPECT_EQ(error_of("support", body), "Activity reporting is restricted to the compiled main document");
    EXPECT_EQ(error_of("aux-1", body), "Activity reporting is restricted to the compiled main document");
    struct Case {
        std::string url;
        const char* error;
    };
    // The third URL keeps the app URL after its first five characters but starts with http, so
    // only the scheme differs from an accepted sender.
    const Case cases[] = {
        {"about:blank", "Activity reporting is restricted to the compiled main document"},
        {"https://other.example.test/dashboard", "Activity reporting is restricted to the compiled main document"},
        {"http" + app_url("/dashboard").substr(5), "Activity reporting is restricted to the compiled main document"},
        {"", "Sender URL unavailable"},
        {"https://[::1", "Sender URL unavailable"},
    };
    for (const auto& c : cases) {
        main_window->view.url_ = c.url;
        EXPECT_EQ(error_of(body), c.error) << c.url;
    }
    // None of the refused senders left a last_activity behind.
    EXPECT_FALSE(app.state<ShellState>().activity.lock()->last_activity) << "nothing was accepted";
}

TEST_F(ReportActivityTest, BoundsTheCompactBodyAt2048Bytes) {
    // A valid report beside padding that brings the compact form to exactly the size; white
    // space the page sent does not count.
    auto padded = [this](std::size_t size) {
        // "z" starts out empty so that the compact size measured next already counts its key,
        // quotes and comma. The filler then adds exactly the missing bytes: if that size were 200,
        // z would get 1848 'x's for a total of 2048.
        json::Value body{{"report", report(1)}, {"z", ""}};
        body["z"] = std::string(size - json::compact(body).size(), 'x');
        EXPECT_EQ(json::compact(body).size(), size);
        return body;
    };
    // At exactly 2048 bytes the body passes the size check, and only the extra key "z" gets it
    // refused, so the bound is inclusive.
    EXPECT_EQ(error_of(padded(2048)), "Activity schema rejected") << "within the bound, refused by the schema";
    EXPECT_EQ(error_of(padded(2049)), "Activity payload exceeds limit");
    // Escapes count as written: 1100 quotes in the text are 2200 bytes in the compact form.
    EXPECT_EQ(error_of(json::Value{{"z", std::string(1100, '"')}}), "Activity payload exceeds limit");
}

// The limit is 2048: write returns true while the running count stays at or below it. The write
// that crosses the limit still adds its bytes, here giving 2049, and returns false.
TEST(BoundedWriter, CountsEveryWriteAndSaturates) {
    BoundedWriter writer;
    EXPECT_TRUE(writer.write(std::string(2047, 'a')));
    EXPECT_TRUE(writer.write("b"));
    EXPECT_EQ(writer.count(), 2048u);
    EXPECT_FALSE(writer.write("c"));
    EXPECT_EQ(writer.count(), 2049u);

    // Counting through write_compact gives the same number as the length of json::compact's
    // string, escaped line feed and non-ASCII text included.
    BoundedWriter counted;
    const json::Value value = json::Value{{"b", {1, "é", nullptr}}, {"a", "\n"}};
    EXPECT_TRUE(write_compact(value, counted));
    EXPECT_EQ(counted.count(), json::compact(value).size());

    // A count near the top of the range stays at the top instead of wrapping to something small.
    BoundedWriter top;
    // Max minus one is already over the limit, so the first add fails. Adding 5 would wrap the
    // count to 3, but it stays pinned at the maximum instead.
    EXPECT_FALSE(top.add(std::numeric_limits<std::uint64_t>::max() - 1));
    EXPECT_FALSE(top.add(5));
    EXPECT_EQ(top.count(), std::numeric_limits<std::uint64_t>::max());
    // Once the count is over the limit, even an empty write reports failure.
    EXPECT_FALSE(top.write(""));
}

// The cases share one fixture and run in order. Sequences 1, 2 and 3 are accepted. The bodies with
// 4 and 5 fail on shape before their sequence matters. The last case repeats 3 and fails only on
// order.
TEST_F(ReportActivityTest, ReadsTheObjectAndOneElementArrayShapesOnly) {
    struct Case {
        const char* name;
        json::Value body;
        const char* error;  // nullptr: accepted
    };
    // The array form gives the report's fields by position, in the same order as the object keys,
    // followed by three nulls.
    const Case cases[] = {
        {"object with report", json::Value{{"report", report(1)}}, nullptr},
        {"one-element array", json::Value::array({report(2)}), nullptr},
        {"report in its array form",
         json::Value{{"report", {1u, document, 3u, true, "known", json::Value::array(), nullptr, nullptr, nullptr}}},
         nullptr},
        {"bare report", report(4), "Activity schema rejected"},
        {"second key beside report", json::Value{{"report", report(4)}, {"extra", 1}}, "Activity schema rejected"},
        {"empty object", json::Value::object(), "Activity schema rejected"},
        {"two-element array", json::Value::array({report(4), report(5)}), "Activity schema rejected"},
        {"empty array", json::Value::array(), "Activity schema rejected"},
        {"a string", json::Value("report"), "Activity schema rejected"},
        {"report of the wrong shape", json::Value{{"report", {{"sequence", 4}}}}, "Activity schema rejected"},
        {"same sequence again", json::Value{{"report", report(3)}},
         "Activity reports must have a strictly increasing sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.body), c.error ? std::string(c.error) : std::string("<success>")) << c.name;
    }
    auto activity = app.state<ShellState>().activity.lock();
    // The last accepted report is the array form with sequence 3; an accepted ready report also
    // sets ever_ready.
    ASSERT_TRUE(activity->last_activity);
    EXPECT_EQ(activity->last_activity->sequence, 3u);
    EXPECT_TRUE(activity->ever_ready);
}

// A well-formed id that is not the fixture's document counts as a stale document. After the lock
// is poisoned, even a valid report gets the lock error instead.
TEST_F(ReportActivityTest, AcceptanceErrorsAndAPoisonedLockAreThePagesAnswer) {
    json::Value stale = report(1);
    stale["documentSessionId"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(error_of(json::Value{{"report", stale}}), "The activity report belongs to an inactive document");

    app.state<ShellState>().activity.poison_for_testing();
    EXPECT_EQ(error_of(json::Value{{"report", report(1)}}), "Lifecycle state unavailable");
}

// With download_busy set, a report asking for a logout navigation is answered with
// kNavigationNotAdmitted. The report itself is still recorded at sequence 1, and no navigation
// approval is left behind.
TEST_F(ReportActivityTest, ARefusedSecurityNavigationIsAnsweredButTheReportStands) {
    app.state<ShellState>().activity.lock()->download_busy = true;
    json::Value navigating = report(1);
    navigating["securityNavigation"] = {{"kind", "logout"}, {"path", "/logout"}};
    EXPECT_EQ(error_of(json::Value{{"report", navigating}}), lifecycle::kNavigationNotAdmitted);
    auto activity = app.state<ShellState>().activity.lock();
    ASSERT_TRUE(activity->last_activity);
    EXPECT_EQ(activity->last_activity->sequence, 1u);
    EXPECT_FALSE(activity->navigation_approval_for_testing());
}

}  // namespace
}  // namespace tarnwick
