#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/notification_ids.hpp"

namespace tarnwick::platform::linux_desktop {
namespace {

const NotificationAddress kFirst{":1.7", 1};

TEST(NotificationIds, ClosesANotificationOnlyWhereItWasNumbered) {
    NotificationIds ids;
    ids.owner_changed(":1.7");
    ids.sent("call-a");
    EXPECT_EQ(ids.numbered("call-a", kFirst), std::nullopt);
    EXPECT_EQ(ids.identifier_at(kFirst), "call-a");
    // The same number from another connection is another application's notification.
    EXPECT_EQ(ids.identifier_at({":1.9", 1}), std::nullopt);
    EXPECT_EQ(ids.withdraw("call-a"), kFirst);
    EXPECT_EQ(ids.withdraw("call-a"), std::nullopt);
    EXPECT_EQ(ids.size(), 0u);
}

TEST(NotificationIds, ARestartedServiceNeverGetsAnOldNumber) {
    // Each row: the owner changes after the notification was numbered (or while its number was on
    // its way); the call then ends. Nothing may be closed on the new service.
    struct Case {
        const char* name;
        bool answer_before_change;
        std::string new_owner;
    };
    const Case cases[] = {
        {"stopped, no successor yet", true, ""},
        {"replaced by another process", true, ":1.9"},
        {"answer arrives after the service went", false, ""},
        {"answer arrives after the successor came", false, ":1.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationIds ids;
        ids.owner_changed(":1.7");
        ids.sent("call-a");
        if (c.answer_before_change) {
            EXPECT_EQ(ids.numbered("call-a", kFirst), std::nullopt);
            ids.owner_changed(c.new_owner);
        } else {
            ids.owner_changed(c.new_owner);
            // The late answer is closed where it came from, never kept.
            EXPECT_EQ(ids.numbered("call-a", kFirst), kFirst);
        }
        EXPECT_EQ(ids.withdraw("call-a"), std::nullopt);
        EXPECT_EQ(ids.identifier_at({c.new_owner, 1}), std::nullopt);
        EXPECT_EQ(ids.size(), 0u);
    }
}

TEST(NotificationIds, AServiceStartedByTheFirstNotificationKeepsItsNumber) {
    // The bus starts the service to deliver the notification: its answer can come before the
    // news that it owns the name.
    NotificationIds ids;
    ids.owner_changed("");
    ids.sent("call-a");
    EXPECT_EQ(ids.numbered("call-a", kFirst), std::nullopt);
    ids.owner_changed(":1.7");
    EXPECT_EQ(ids.withdraw("call-a"), kFirst);
}

TEST(NotificationIds, AWithdrawalBeforeTheNumberClosesItWhenTheNumberComes) {
    NotificationIds ids;
    ids.owner_changed(":1.7");
    ids.sent("call-a");
    ids.sent("call-b");
    EXPECT_EQ(ids.withdraw("call-a"), std::nullopt);
    EXPECT_TRUE(ids.withdraw_all().empty());
    EXPECT_EQ(ids.numbered("call-a", kFirst), kFirst);
    EXPECT_EQ(ids.numbered("call-b", {":1.7", 2}), (NotificationAddress{":1.7", 2}));
    EXPECT_EQ(ids.size(), 0u);

    // Refused or closed by the service: nothing is left to close.
    ids.sent("call-c");
    ids.failed("call-c");
    ids.sent("call-d");
    EXPECT_EQ(ids.numbered("call-d", {":1.7", 3}), std::nullopt);
    ids.closed({":1.7", 3});
    EXPECT_EQ(ids.withdraw("call-d"), std::nullopt);
    EXPECT_EQ(ids.size(), 0u);
}

}  // namespace
}  // namespace tarnwick::platform::linux_desktop
