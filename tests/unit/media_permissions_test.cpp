/*
 * Checks the bookkeeping behind media permission prompts. A Pending built with a device count
 * gives a verdict only once every device has answered true, or at the first false, and gives
 * nothing after that. The second test drives ask_each through a recording Ask that stores each
 * device's callback, so the test can answer out of order and check that the final callback is
 * called once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "windows/model/media_permissions.hpp"

namespace tarnwick::media_permissions {
namespace {

// Each case pairs answers, given as a device index and an allowed flag, with the verdict expected
// right after each one; nullopt means no verdict came from that answer.
TEST(MediaPermissions, GrantedOnlyOnceEveryDeviceIsAllowedAndRefusedAtTheFirstDenial) {
    struct Case {
        const char* name;
        std::size_t devices;
        std::vector<std::pair<std::size_t, bool>> answers;
        std::vector<std::optional<bool>> verdicts;  // after each answer
    };
    const Case cases[] = {
        {"one device allowed", 1, {{0, true}}, {true}},
        {"one device denied", 1, {{0, false}}, {false}},
        {"both allowed: held until the second", 2, {{0, true}, {1, true}}, {std::nullopt, true}},
        {"in either order", 2, {{1, true}, {0, true}}, {std::nullopt, true}},
        {"first denied settles it", 2, {{0, false}, {1, true}}, {false, std::nullopt}},
        {"second denied", 2, {{0, true}, {1, false}}, {std::nullopt, false}},
        {"a device answering twice counts once",
         2,
         {{0, true}, {0, true}, {1, true}},
         {std::nullopt, std::nullopt, true}},
        {"a device never asked for counts for nothing", 1, {{3, true}, {0, true}}, {std::nullopt, true}},
        {"nothing after the verdict", 1, {{0, true}, {0, false}}, {true, std::nullopt}},
        {"no device: never granted", 0, {{0, true}}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        Pending pending(c.devices);
        // The verdict table is indexed by the same i as the answers, so a table of a different
        // length would be read past its end.
        ASSERT_EQ(c.answers.size(), c.verdicts.size()) << c.name;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ(pending.answer(c.answers[i].first, c.answers[i].second), c.verdicts[i])
                << c.name << ", answer " << i;
        }
        // settled() is expected to be true only when some answer in the case produced a verdict.
        // For example, "nothing after the verdict" has {true, nullopt}, so it counts as settled.
        const bool any_verdict =
            std::any_of(c.verdicts.begin(), c.verdicts.end(), [](auto v) { return v.has_value(); });
        EXPECT_EQ(pending.settled(), any_verdict) << c.name;
    }
}

TEST(MediaPermissions, AskEachPutsEveryDeviceAndAnswersOnce) {
    using platform::MediaKind;
    std::vector<MediaKind> asked;
    std::vector<std::function<void(bool)>> answers;
    // The fake Ask never answers by itself: it records the kind and keeps the callback, so the
    // test decides when each device answers.
    const Ask ask = [&](MediaKind kind, std::function<void(bool)> answer) {
        asked.push_back(kind);
        answers.push_back(std::move(answer));
    };
    std::vector<bool> done;
    const auto record = [&done](bool granted) { done.push_back(granted); };

    ask_each({MediaKind::camera, MediaKind::microphone}, ask, record);
    EXPECT_EQ(asked, (std::vector<MediaKind>{MediaKind::camera, MediaKind::microphone}));
    // The microphone answers first, and its grant is held until the camera has answered too.
    answers[1](true);
    EXPECT_TRUE(done.empty()) << "held until the camera is answered too";
    answers[0](true);
    EXPECT_EQ(done, std::vector<bool>{true});

    asked.clear();
    answers.clear();
    done.clear();
    ask_each({MediaKind::camera, MediaKind::microphone}, ask, record);
    // The camera's denial settles the request as false, so the later microphone grant and the
    // repeated camera answer change nothing.
    answers[0](false);
    answers[1](true);
    answers[0](true);
    EXPECT_EQ(done, std::vector<bool>{false}) << "refused at the first denial, and answered once";

    done.clear();
    // With an empty device list, ask_each reports false without any answer being given.
    ask_each({}, ask, record);
    EXPECT_EQ(done, std::vector<bool>{false});
}

}  // namespace
}  // namespace tarnwick::media_permissions
