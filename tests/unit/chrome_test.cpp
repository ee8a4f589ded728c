/*
 * Tests the window-chrome command. It covers how a page's request to drag, zoom or switch to an
 * overlay title bar is read and admitted, where the window buttons sit in the top band, and what
 * the command does to a fake window frame and a fake desktop. Admission is checked directly
 * through admit and ChromeRequest::read, then window_chrome is driven end to end with a
 * ChromeState whose overlay flag decides whether timed placements act. The fake desktop only
 * collects timers and posted work, which run when run_delayed or run_pending is called, so each
 * test sets the order of events itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fake/fake_desktop.hpp"
#include "fake/fake_window_frame.hpp"
#include "foundation/config.hpp"
#include "windows/chrome.hpp"

namespace tarnwick::chrome {
namespace {

using platform::TitleBarStyle;

// Builds a URL on the compiled application origin, so a sender on it passes the origin check.
std::string app_url(const std::string& path) { return std::string(config::kAppOrigin) + path; }

// Text that is not JSON fails before admit is reached; otherwise the main window on the comms page
// is the sender, so only size and shape can decide the outcome.
Result<ChromeAction> admit_text(const std::string& text) {
    const auto value = json::parse_strict(text);
    if (!value) return fail("not JSON");
    return admit("main", app_url("/comms"), *value, config::kAppOrigin);
}

TEST(ChromeRequestTest, AcceptsTheActionFormsAndRejectsEverythingElse) {
    const struct {
        const char* text;
        std::optional<ChromeAction> action;
    } cases[] = {
        {R"({"action":"drag"})", ChromeAction::drag},
        {R"({"action":"zoom"})", ChromeAction::zoom},
        {R"({"action":"overlay"})", ChromeAction::overlay},
        {R"({"action":"standard"})", ChromeAction::standard},
        {R"(["drag"])", ChromeAction::drag},
        {R"({"action":{"drag":null}})", ChromeAction::drag},
        {R"([{"standard":null}])", ChromeAction::standard},
        {R"({"action":"DRAG"})", std::nullopt},
        {R"({"action":"drag","x":1})", std::nullopt},
        {R"({"action":{"drag":null,"zoom":null}})", std::nullopt},
        {R"({"action":{"drag":1}})", std::nullopt},
        {R"({"action":{"drag":{}}})", std::nullopt},
        {R"({"action":null})", std::nullopt},
        {R"({"actions":"drag"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
        {R"(["drag","zoom"])", std::nullopt},
        {R"("drag")", std::nullopt},
        {R"({"action":" drag"})", std::nullopt},
        {R"({"action":["drag"]})", std::nullopt},
    };
    // Each accepted request must survive a round trip through to_json and read unchanged, and each
    // refusal must carry the schema text rather than another error.
    for (const auto& c : cases) {
        const auto value = json::parse_strict(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        const auto request = ChromeRequest::read(*value);
        ASSERT_EQ(request.has_value(), c.action.has_value()) << c.text;
        if (request) {
            EXPECT_EQ(request->action, *c.action) << c.text;
            EXPECT_EQ(ChromeRequest::read(request->to_json()).value(), *request) << c.text;
        } else {
            EXPECT_EQ(request.error(), kSchemaRejected) << c.text;
        }
    }
    // A repeated key never reaches the reader: the strict parser refuses the text.
    EXPECT_FALSE(json::parse_strict(R"({"action":"drag","action":"zoom"})").has_value());
}

TEST(ChromeRequestTest, ChecksRunInOrderAndTheFirstFailureAnswers) {
    // Both too large and carrying an extra key, so this value would fail the size check and the
    // shape check alike if it got that far.
    const json::Value oversized = {{"action", "drag"}, {"x", std::string(200, 'a')}};
    const json::Value good = {{"action", "zoom"}};
    const std::optional<std::string> home = app_url("/dashboard");
    // Each row fails every later check too, so only the order makes its text come out.
    EXPECT_EQ(admit("aux-1", std::nullopt, oversized, config::kAppOrigin).error(), kRestricted);
    EXPECT_EQ(admit("main", std::nullopt, oversized, config::kAppOrigin).error(), kSenderUrlUnavailable);
    EXPECT_EQ(admit("main", std::string(), oversized, config::kAppOrigin).error(), kSenderUrlUnavailable);
    EXPECT_EQ(admit("main", std::string("not a url"), oversized, config::kAppOrigin).error(), kSenderUrlUnavailable);
    EXPECT_EQ(admit("main", std::string("https://elsewhere.example/"), oversized, config::kAppOrigin).error(),
              kRestricted);
    EXPECT_EQ(admit("main", home, oversized, config::kAppOrigin).error(), kTooLarge) << "size before shape";
    EXPECT_EQ(admit("main", home, good, config::kAppOrigin).value(), ChromeAction::zoom);
}

TEST(ChromeRequestTest, TheLimitIs128CompactBytes) {
    // {"action":"drag","p":"…"} is 24 bytes around the padding.
    const auto sized = [](std::size_t total) {
        // The frame is 24 bytes, so sized(128) pads with 104 'a' characters; the extra "p" key
        // makes a value that passes the size check still fail the schema.
        return R"({"action":"drag","p":")" + std::string(total - 24, 'a') + R"("})";
    };
    // The limit is inclusive: 128 bytes reach the shape check and 129 do not.
    ASSERT_EQ(sized(128).size(), 128u);
    EXPECT_EQ(admit_text(sized(128)).error(), kSchemaRejected) << "128 bytes pass the size check";
    EXPECT_EQ(admit_text(sized(129)).error(), kTooLarge);
    // Compact, not as sent: white space the page added does not count.
    EXPECT_EQ(admit_text("  {  \"action\" :  \"drag\"" + std::string(200, ' ') + "}").value(), ChromeAction::drag);
    // Text that cannot be written as JSON counts as too long.
    const json::Value broken = {{"action", std::string("dr\xff"
                                                       "ag")}};
    EXPECT_EQ(admit("main", app_url("/"), broken, config::kAppOrigin).error(), kTooLarge);
}

TEST(ChromePlacementTest, ButtonsSitInTheTopBand) {
    // For a 14-pixel button in a 46-pixel band, y is (46 - 14) / 2 = 16; the 18, 58 and 16 here
    // are the close_x, zoom_x and y the overlay test later reads back.
    EXPECT_EQ(place_buttons(20, 14), (ButtonPlacement{46, 18, 38, 58, 16}));
    // Halves round away from zero: (46 - 15) / 2 = 15.5.
    EXPECT_EQ(place_buttons(20, 15).y, 16);
    EXPECT_EQ(place_buttons(23, 16).zoom_x, 64);
    // A button taller than the band goes above it: -0.5 rounds to -1.
    EXPECT_EQ(place_buttons(20, 47).y, -1);
    // 754 lies 46 below 800, the same 46 as the band height in the first row.
    EXPECT_EQ(band_origin_y(800), 754);
}

class ChromeCommandTest : public ::testing::Test {
protected:
    // The sender is the main window on the comms page, so every request passes the label and
    // origin checks unless a test moves it.
    ChromeCommandTest() : frame(std::make_shared<fake::FakeWindowFrame>()) { sender.view.url_ = app_url("/comms"); }
    // The frame goes in by shared pointer, so a test can reset it to drop the window, or pass
    // nullptr to stand for no main window.
    Result<void> send(const json::Value& argument) { return window_chrome(state, desktop, sender, argument, frame); }
    Result<void> send_action(const char* action) { return send(json::Value{{"action", action}}); }

    ChromeState state;
    fake::FakeDesktop desktop;
    fake::FakeWindow sender{"main"};
    std::shared_ptr<fake::FakeWindowFrame> frame;
};

TEST_F(ChromeCommandTest, ZoomTogglesMaximiseAndRefusalsAnswerTheirTexts) {
    ASSERT_TRUE(send_action("zoom").has_value());
    EXPECT_TRUE(frame->maximized);
    ASSERT_TRUE(send_action("zoom").has_value());
    EXPECT_FALSE(frame->maximized);
    // A window that cannot say whether it is maximised counts as not maximised.
    frame->maximized = true;
    // With the maximised query refused, the toggle treats the window as not maximised and calls
    // maximize, even though the fake says it already is.
    frame->refuse = {"is-maximized"};
    ASSERT_TRUE(send_action("zoom").has_value());
    EXPECT_EQ(frame->calls.back(), "maximize");
    // Each refused frame step answers its own text, kNotZoomed for zoom and kNotMoved for drag;
    // the drag row uses the array form of the request.
    frame->refuse = {"maximize", "unmaximize", "drag"};
    EXPECT_EQ(send_action("zoom").error(), kNotZoomed);
    EXPECT_EQ(send(json::Value::array({"drag"})).error(), kNotMoved);
    frame->refuse.clear();
    EXPECT_TRUE(send(json::Value::array({"drag"})).has_value());
    EXPECT_EQ(frame->calls.back(), "drag");

    // A null frame answers kNoMainWindow, and a sender moved off the compiled origin answers
    // kRestricted.
    EXPECT_EQ(window_chrome(state, desktop, sender, json::Value{{"action", "zoom"}}, nullptr).error(), kNoMainWindow);
    sender.view.url_ = "https://elsewhere.example/";
    EXPECT_EQ(send_action("zoom").error(), kRestricted);
}

TEST_F(ChromeCommandTest, OverlayOnceSchedulesTwoPlacementsAndAPageStartEndsIt) {
    ASSERT_TRUE(send_action("overlay").has_value());
    EXPECT_TRUE(overlay_active(state));
    EXPECT_EQ(frame->style, TitleBarStyle::overlay);
    // The title is cleared and only the first placement is scheduled; the second is queued by the
    // first timer when it runs.
    EXPECT_EQ(frame->title, "");
    ASSERT_EQ(desktop.delayed.size(), 1u);
    EXPECT_EQ(desktop.delayed[0].delay, kFirstPlacement);

    // The second request changes nothing and schedules nothing.
    frame->calls.clear();
    ASSERT_TRUE(send_action("overlay").has_value());
    EXPECT_TRUE(frame->calls.empty());
    EXPECT_EQ(desktop.delayed.size(), 1u);

    // Running the first timer places the buttons once with the place_buttons values and queues the
    // second timer at kSecondPlacement.
    ASSERT_TRUE(desktop.run_delayed());
    ASSERT_EQ(frame->placements.size(), 1u);
    EXPECT_EQ(frame->placements[0].close_x, 18);
    EXPECT_EQ(frame->placements[0].zoom_x, 58);
    EXPECT_EQ(frame->placements[0].y, 16);
    ASSERT_EQ(desktop.delayed.size(), 1u);
    EXPECT_EQ(desktop.delayed[0].delay, kSecondPlacement);

    ASSERT_TRUE(desktop.run_delayed());
    EXPECT_EQ(frame->placements.size(), 2u);
    EXPECT_TRUE(desktop.delayed.empty());

    // A page start on the compiled origin switches the overlay off: the standard bar and title
    // return, and a timer still waiting leaves the buttons alone.
    set_overlay(state, desktop, frame, false);
    EXPECT_FALSE(overlay_active(state));
    EXPECT_EQ(frame->style, TitleBarStyle::standard);
    EXPECT_EQ(frame->title, "Tarnwick");
    // Turning the overlay on and off again leaves a timer queued; when it fires with the flag off,
    // it places nothing and schedules nothing.
    set_overlay(state, desktop, frame, true);
    set_overlay(state, desktop, frame, false);
    ASSERT_TRUE(desktop.run_delayed());
    EXPECT_EQ(frame->placements.size(), 2u);
    EXPECT_TRUE(desktop.delayed.empty());
}

TEST_F(ChromeCommandTest, RefusedStepsAreSkippedAndAGoneWindowIsNotTouched) {
    frame->refuse = {"title-bar"};
    ASSERT_TRUE(send_action("overlay").has_value());
    // A refused style step is skipped rather than ending the request, so the later title step
    // still runs and the request succeeds.
    EXPECT_EQ(frame->title, "") << "the title is still set after a refused style";
    std::weak_ptr<fake::FakeWindowFrame> weak = frame;
    frame.reset();
    // The queued timer holds no strong reference to the frame, so dropping the test's pointer
    // destroys it.
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(desktop.run_delayed());  // the window went away: nothing to place, nothing scheduled
    EXPECT_TRUE(desktop.delayed.empty());
}

TEST_F(ChromeCommandTest, APoisonedFlagReadsOffAndChangesNothing) {
    // A poisoned flag is read as off: the request succeeds but makes no frame call and schedules
    // nothing.
    state.overlay.poison_for_testing();
    ASSERT_TRUE(send_action("overlay").has_value());
    EXPECT_FALSE(overlay_active(state));
    EXPECT_TRUE(frame->calls.empty());
    EXPECT_TRUE(desktop.delayed.empty());
}

TEST_F(ChromeCommandTest, PlacementOnWindowEventsIsPostedAndNeedsTheButtons) {
    set_overlay(state, desktop, frame, true);
    place_traffic_lights(state, desktop, frame);
    // Placement on a window event is posted to the desktop and happens only when the posted work
    // runs.
    EXPECT_TRUE(frame->placements.empty()) << "posted, never inline";
    desktop.run_pending();
    EXPECT_EQ(frame->placements.size(), 1u);
    // Without button metrics the posted placement is skipped, so the count stays at one.
    frame->refuse = {"button-metrics"};
    place_traffic_lights(state, desktop, frame);
    desktop.run_pending();
    EXPECT_EQ(frame->placements.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::chrome
