/*
 * Tests the window state code: read and write turn a Geometry into compact JSON and back, clamp,
 * choose_monitor and minimum_size fit a saved geometry to the monitors, and plan_restore combines
 * these with read. main_window_event maps a window event and three flags to a reaction. save,
 * restore, save_file and load_file keep the geometry in window.json under a temporary directory
 * and act on a FakeWindowFrame, whose calls list records what restore did and whose refuse list
 * makes the named steps fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_window_frame.hpp"
#include "unit/temp_dir.hpp"
#include "windows/window_state.hpp"

namespace tarnwick::window_state {
namespace {

using testing_files::TempDir;

// read accepts either an object with exactly the four members, in any order, or an array of four
// integers; x and y must fit in 32-bit signed integers, width and height in 32-bit unsigned ones,
// and unknown or repeated members, non-integer values, and text after the value are all refused.
TEST(GeometryReaderTest, ReadsOnlyTheFourMembersOnce) {
    const struct {
        std::string text;
        std::optional<Geometry> geometry;
    } cases[] = {
        {R"({"x":10,"y":-20,"width":1200,"height":800})", Geometry{10, -20, 1200, 800}},
        {R"( {"height":800,"width":1200,"y":-20,"x":10} )"
         "\n",
         Geometry{10, -20, 1200, 800}},
        {R"([10,-20,1200,800])", Geometry{10, -20, 1200, 800}},
        {R"({"x":-2147483648,"y":2147483647,"width":4294967295,"height":0})",
         Geometry{-2147483647 - 1, 2147483647, 4294967295u, 0}},
        {R"({"x":10,"y":20,"width":1200,"height":800,"z":1})", std::nullopt},
        {R"({"x":10,"x":10,"y":20,"width":1200,"height":800})", std::nullopt},
        {R"({"x":10,"y":20,"width":1200})", std::nullopt},
        {R"({"x":10,"y":20,"width":-1200,"height":800})", std::nullopt},
        {R"({"x":1.0,"y":20,"width":1200,"height":800})", std::nullopt},
        {R"({"x":"10","y":20,"width":1200,"height":800})", std::nullopt},
        {R"({"x":2147483648,"y":20,"width":1200,"height":800})", std::nullopt},
        {R"({"x":10,"y":20,"width":4294967296,"height":800})", std::nullopt},
        {R"({"x":10,"y":20,"width":1200,"height":800} x)", std::nullopt},
        {R"({"x":10,"y":20,"width":1200,"height":800}{})", std::nullopt},
        {R"([10,20,1200])", std::nullopt},
        {R"([10,20,1200,800,1])", std::nullopt},
        {R"(null)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read_back = read(c.text);
        ASSERT_EQ(read_back.has_value(), c.geometry.has_value()) << c.text;
        if (read_back) {
            EXPECT_EQ(*read_back, *c.geometry) << c.text;
        }
    }
}

// The extreme values check that write prints the full 32-bit range without truncation and that
// read takes it back unchanged.
TEST(GeometryReaderTest, WritesCompactlyInMemberOrderAndReadsBack) {
    const Geometry geometry{-2147483647 - 1, 7, 4294967295u, 360};
    EXPECT_EQ(write(geometry), R"({"x":-2147483648,"y":7,"width":4294967295,"height":360})");
    EXPECT_EQ(read(write(geometry)).value(), geometry);
}

TEST(GeometryPlacementTest, ClampsEachAxisIntoTheWorkArea) {
    const Monitor wide{0, 0, 2560, 1400, 1.0};
    // Too small grows to the minimum; too large shrinks to the area and moves to fit.
    EXPECT_EQ(clamp({100, 100, 200, 100}, wide), (Geometry{100, 100, 440, 360}));
    EXPECT_EQ(clamp({500, 300, 3000, 2000}, wide), (Geometry{0, 0, 2560, 1400}));
    // The window keeps its size but is moved in to the right and bottom edges: 2560 - 800 = 1760
    // and 1400 - 600 = 800.
    EXPECT_EQ(clamp({2400, 1300, 800, 600}, wide), (Geometry{1760, 800, 800, 600}));
    EXPECT_EQ(clamp({-50, -50, 800, 600}, wide), (Geometry{0, 0, 800, 600}));
    // A work area smaller than the minimum wins over it.
    EXPECT_EQ(clamp({0, 0, 200, 100}, {10, 20, 300, 200, 1.0}), (Geometry{10, 20, 300, 200}));
    // Near the top of the coordinate range the upper bound stops at the largest position
    // instead of wrapping round to a negative one.
    const Monitor far{2147483000, 0, 4000, 1000, 1.0};
    EXPECT_EQ(clamp({2147483600, 0, 500, 500}, far), (Geometry{2147483600, 0, 500, 500}));
    EXPECT_EQ(clamp({2147483647, 0, 500, 500}, far), (Geometry{2147483647, 0, 500, 500}));
}

// Each area covers its left and top edges but not its right and bottom ones; a point that lies in
// no area gives the first monitor, and an empty list gives no choice.
TEST(GeometryPlacementTest, ChoosesTheMonitorHoldingTheSavedPoint) {
    const std::vector<Monitor> monitors{{0, 0, 1920, 1050, 1.0}, {1920, 0, 2560, 1400, 2.0}};
    EXPECT_EQ(choose_monitor(monitors, 10, 10), 0u);
    EXPECT_EQ(choose_monitor(monitors, 2000, 10), 1u);
    EXPECT_EQ(choose_monitor(monitors, 1920, 10), 1u) << "the right edge belongs to the next area";
    EXPECT_EQ(choose_monitor(monitors, 1919, 1049), 0u);
    EXPECT_EQ(choose_monitor(monitors, 100, 1050), 0u) << "below every area: the first monitor";
    EXPECT_EQ(choose_monitor(monitors, -5000, 0), 0u);
    EXPECT_FALSE(choose_monitor({}, 0, 0).has_value());
}

// The work area is divided by the scale and capped at 900 by 600: 2880/2 by 1750/2 is 1440 by 875
// and gets capped, while 1600/2 by 1000/2 = 800 by 500 is kept.
TEST(GeometryPlacementTest, MinimumSizeIsTheWorkAreaInLogicalUnitsCapped) {
    EXPECT_EQ(minimum_size({0, 0, 2880, 1750, 2.0}), (LogicalSize{900, 600}));
    EXPECT_EQ(minimum_size({0, 0, 1280, 700, 1.0}), (LogicalSize{900, 600}));
    EXPECT_EQ(minimum_size({0, 0, 800, 560, 1.0}), (LogicalSize{800, 560}));
    EXPECT_EQ(minimum_size({0, 0, 1600, 1000, 2.0}), (LogicalSize{800, 500}));
}

TEST(GeometryPlacementTest, ASavedPositionOnAMissingMonitorOpensOnTheFirst) {
    // x = 5000 lies in neither monitor, so the first is used: the height shrinks to 1050, the
    // width grows to 440, and x is moved to 1920 - 440 = 1480.
    const auto plan = plan_restore(R"({"x":5000,"y":200,"width":200,"height":2000})",
                                   {{0, 0, 1920, 1050, 1.0}, {-1280, 0, 1280, 1000, 1.0}});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->geometry, (Geometry{1480, 0, 440, 1050}));
    EXPECT_EQ(plan->minimum, (LogicalSize{900, 600}));
    EXPECT_FALSE(plan_restore(R"([1,2,3,4])", {}).has_value()) << "no monitor: the window stays as built";
    // Text of 513 bytes is refused before it is parsed, even though it is all spaces.
    EXPECT_FALSE(plan_restore(std::string(513, ' '), {{0, 0, 1920, 1050, 1.0}}).has_value());
}

// With close_requested, a true first flag hides the window or minimises it depending on the
// second, and a false one asks to quit; resized and focus_changed place the buttons only when the
// third flag is true, and any other event does nothing.
TEST(WindowEventTest, CloseHidesMinimisesOrAsksToQuitAndResizeReplacesButtons) {
    using E = WindowEvent;
    using R = WindowReaction;
    EXPECT_EQ(main_window_event(E::close_requested, true, true, false), R::hide_to_background);
    EXPECT_EQ(main_window_event(E::close_requested, true, false, false), R::minimize);
    EXPECT_EQ(main_window_event(E::close_requested, false, true, true), R::request_quit);
    EXPECT_EQ(main_window_event(E::close_requested, false, false, false), R::request_quit);
    EXPECT_EQ(main_window_event(E::resized, true, true, true), R::place_buttons);
    EXPECT_EQ(main_window_event(E::focus_changed, false, true, true), R::place_buttons);
    EXPECT_EQ(main_window_event(E::resized, true, true, false), R::nothing);
    EXPECT_EQ(main_window_event(E::other, true, true, true), R::nothing);
}

// dir() names a directory that does not exist yet, so every test starts with no saved file.
class GeometryFileTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string dir() const { return temp.file("config/app"); }
    fake::FakeWindowFrame frame;
};

// A save followed by a restore into a fresh frame must apply the minimum size first, then the
// size, then the position, and must leave no pending file behind.
TEST_F(GeometryFileTest, SaveThenRestoreBringsTheWindowBack) {
    frame.position = {300, 200};
    frame.size = {1000, 700};
    save(frame, dir());
    EXPECT_EQ(temp.read("config/app/window.json"), R"({"x":300,"y":200,"width":1000,"height":700})");
    EXPECT_FALSE(std::filesystem::exists(dir() + "/window.pending.json"));
    // Created private to the user, parents included.
    struct stat info {};
    ASSERT_EQ(::stat(dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(temp.file("config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fake::FakeWindowFrame fresh;
    restore(fresh, dir());
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"min-size", "size", "position"}));
    EXPECT_EQ(fresh.position, (platform::FramePoint{300, 200}));
    EXPECT_EQ(fresh.size, (platform::FrameSize{1000, 700}));
    EXPECT_EQ(fresh.min_width, 900);
    EXPECT_EQ(fresh.min_height, 600);
}

// A broken pending file must not affect restore, which reads only window.json, and the next save
// must not touch or remove it either.
TEST_F(GeometryFileTest, ASaveCutShortLeavesThePreviousFileInForce) {
    frame.position = {300, 200};
    save(frame, dir());
    // A process killed after writing the pending file and before the rename leaves this behind.
    temp.write("config/app/window.pending.json", R"({"x":9,"y":9,"wid)");
    fake::FakeWindowFrame fresh;
    restore(fresh, dir());
    EXPECT_EQ(fresh.position, (platform::FramePoint{300, 200}));
    // The next save goes through a fresh temporary of its own and leaves the leftover to the
    // start-up clean-up.
    frame.position = {40, 50};
    save(frame, dir());
    EXPECT_EQ(read(temp.read("config/app/window.json")).value().x, 40);
    EXPECT_EQ(temp.read("config/app/window.pending.json"), R"({"x":9,"y":9,"wid)");
}

// Each round kills a child process that is saving in a loop, after a delay that grows from 500 to
// 6200 microseconds, and then requires window.json to load and parse, so a save is never seen half
// written.
TEST_F(GeometryFileTest, AProcessKilledWhileSavingNeverLeavesAHalfFile) {
    ASSERT_TRUE(save_file(dir(), {1, 2, 800, 600}).has_value());
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Bounded, so a parent that fails before the kill leaves no process behind for long.
            for (std::uint32_t i = 0; i < 20000; ++i) static_cast<void>(save_file(dir(), {1, 2, 800 + i % 1000, 600}));
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const auto saved = load_file(dir());
        ASSERT_TRUE(saved.has_value()) << "round " << round;
        EXPECT_TRUE(read(*saved).has_value()) << "round " << round << ": " << *saved;
    }
}

// Restore must make no calls on the frame when there is no file, no directory, or no monitors;
// steps the frame refuses are skipped, and the remaining steps still run.
TEST_F(GeometryFileTest, FailuresLeaveTheWindowAsBuilt) {
    fake::FakeWindowFrame fresh;
    restore(fresh, dir());
    restore(fresh, std::nullopt);
    EXPECT_TRUE(fresh.calls.empty()) << "no file";

    ASSERT_TRUE(std::filesystem::create_directories(dir()));
    // The JSON itself is 38 bytes, so 38 + 475 = 513 bytes is one past the limit, and 38 + 474 =
    // 512 is within it.
    temp.write("config/app/window.json", R"({"x":1,"y":2,"width":800,"height":600})" + std::string(475, ' '));
    restore(fresh, dir());
    EXPECT_TRUE(fresh.calls.empty()) << "513 bytes are not read";
    temp.write("config/app/window.json", R"({"x":1,"y":2,"width":800,"height":600})" + std::string(474, ' '));
    restore(fresh, dir());
    EXPECT_EQ(fresh.calls.size(), 3u) << "512 bytes are";

    fake::FakeWindowFrame blind;
    blind.refuse = {"monitors"};
    restore(blind, dir());
    EXPECT_TRUE(blind.calls.empty());
    fake::FakeWindowFrame stubborn;
    stubborn.refuse = {"min-size", "size"};
    restore(stubborn, dir());
    EXPECT_EQ(stubborn.position, (platform::FramePoint{1, 2})) << "refused steps are skipped, later ones run";

    // When the frame refuses the position query, save writes nothing, and the file from the
    // earlier restore still holds x = 1.
    frame.refuse = {"position"};
    save(frame, dir());
    EXPECT_EQ(read(temp.read("config/app/window.json")).value().x, 1) << "a failed query saves nothing";
}

}  // namespace
}  // namespace tarnwick::window_state
