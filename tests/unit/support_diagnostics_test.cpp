/*
 * Tests the diagnostics text built from a Build description, the lifecycle activity record and the
 * notification lease, each kept behind a GuardedMutex. The text is one fact per line, ending in a
 * line feed, so tests split it with lines_of and compare exact lists of lines. The tests cover a
 * fresh start-up, how the activity record maps to five activity lines, the fallbacks for poisoned
 * locks, and the order of the notification counters. They also check that no identifier, token,
 * URL or window label appears in the text, that a clipboard failure gives one fixed message, and
 * that the App-level entry points read managed state and the fake desktop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/ipc_gate.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "model/shell_state.hpp"
#include "support/diagnostics.hpp"
#include "windows/native_ui.hpp"

namespace tarnwick::diagnostics {
namespace {

constexpr const char* kDocument = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kChallenge = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kCallToken = "16fd2706-8baf-433b-82eb-8c7fada847da";

// The seven fields appear in the output in this order, in the lines from "Purpose" to "Support
// correlation" and in the WebView runtime line. The shell version and protocol lines come from
// elsewhere.
Build build() {
    return {"erp",    "linux", "Linux debian 12 (kernel 6.1.0-18-amd64)",
            "x86_64", "pilot", "a2b4c6d8-1234-4abc-8def-0123456789ab",
            "2.44.2"};
}

// Splits on each line feed. For "a\nb\n", it yields {"a","b"} and ends with start 4, equal to the
// size. Text after the last feed would be dropped, so the check flags it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
    return lines;
}

// Builds a report for the fixed document id, so cases differ only in sequence, readiness,
// knowledge and busy reasons.
lifecycle::Activity report(std::uint64_t sequence, bool ready, lifecycle::Knowledge knowledge,
                           std::vector<lifecycle::BusyReason> busy = {}) {
    lifecycle::Activity activity;
    activity.document_session_id = kDocument;
    activity.sequence = sequence;
    activity.ready = ready;
    activity.knowledge = knowledge;
    activity.busy_reasons = std::move(busy);
    return activity;
}

TEST(Diagnostics, RightAfterStartUp) {
    GuardedMutex<lifecycle::ActivityState> activity;
    GuardedMutex<notifications::Lease> lease;
    // A fresh record reads unknown, missing, sequence 0, not committed and idle. The notification
    // stage is empty and every counter is zero, which gives 19 lines in all.
    EXPECT_EQ(
        lines_of(text(build(), activity, lease)),
        (std::vector<std::string>{
            "Tarnwick",
            "Purpose: erp",
            "Shell: 0.3.4",
            "Protocol: 1",
            "Platform: linux",
            "OS: Linux debian 12 (kernel 6.1.0-18-amd64)",
            "Architecture: x86_64",
            "Channel: pilot",
            "Support correlation: a2b4c6d8-1234-4abc-8def-0123456789ab",
            "Activity: unknown",
            "Activity report: missing",
            "Report sequence: 0",
            "Main page: not committed",
            "Lifecycle: idle",
            "Auxiliary documents: 0",
            "System WebView runtime: 2.44.2",
            "Web release: not measured",
            "Incoming notifications: opt-in=false, permission=false, incoming-present=false, notice-in-flight=false",
            "Notification pipeline: stage=, incoming-reports=0, queued=0, submitted=0, OS-accepted=0, OS-error=0, "
            "admission-rejected=0, foreground-suppressed=0, presentation-requested=0, stale-suppressed=0, opened=0, "
            "stale-open-rejected=0",
        }));
}

TEST(Diagnostics, ActivityLinesFollowTheRecord) {
    using lifecycle::BusyReason;
    using lifecycle::Knowledge;
    struct Case {
        const char* what;
        void (*set)(lifecycle::ActivityState&);
        std::vector<std::string> lines;  // activity, report, sequence, main page, lifecycle
    };
    const std::vector<Case> cases{
        {"ready, known, idle after a finished load",
         [](lifecycle::ActivityState& s) {
             // Navigated and connected, with a ready, known report and nothing busy, is the only
             // case below that reads known-idle and loaded.
             s.navigated = s.connected = true;
             s.last_activity = report(4, true, Knowledge::known);
         },
         {"known-idle", "received", "4", "loaded", "idle"}},
        {"the same with a document window open",
         [](lifecycle::ActivityState& s) {
             s.navigated = s.connected = true;
             s.last_activity = report(4, true, Knowledge::known);
             // One open auxiliary window is enough to turn known-idle into unknown, while the
             // other lines stay the same.
             s.auxiliary_windows.insert("aux-1");
         },
         {"unknown", "received", "4", "loaded", "idle"}},
        {"a download overrides everything, also without a report",
         [](lifecycle::ActivityState& s) { s.download_busy = true; },
         {"busy", "missing", "0", "not committed", "idle"}},
        {"a busy reason",
         [](lifecycle::ActivityState& s) { s.last_activity = report(2, true, Knowledge::known, {BusyReason::upload}); },
         {"busy", "received", "2", "not committed", "idle"}},
        {"not ready",
         [](lifecycle::ActivityState& s) { s.last_activity = report(2, false, Knowledge::known); },
         {"unknown", "received", "2", "not committed", "idle"}},
        {"knowledge unknown",
         [](lifecycle::ActivityState& s) { s.last_activity = report(2, true, Knowledge::unknown); },
         {"unknown", "received", "2", "not committed", "idle"}},
        {"a new page start after reports",
         [](lifecycle::ActivityState& s) {
             // navigate() discards the earlier report, so the report reads missing and the
             // sequence 0. Navigated without connected reads partial.
             s.last_activity = report(9, true, Knowledge::known);
             s.navigate();
             s.navigated = true;
         },
         {"unknown", "missing", "0", "partial", "idle"}},
        {"a challenge waits",
         [](lifecycle::ActivityState& s) {
             // A pending challenge without `committed` is awaiting a fresh report. With
             // `committed` set, the same challenge reads applying.
             s.pending = lifecycle::Pending{kChallenge, {}, {}};
         },
         {"unknown", "missing", "0", "not committed", "awaiting fresh report"}},
        {"an action is being applied",
         [](lifecycle::ActivityState& s) {
             s.pending = lifecycle::Pending{kChallenge, {}, {}};
             s.committed = true;
         },
         {"unknown", "missing", "0", "not committed", "applying"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lifecycle::ActivityState state;
        c.set(state);
        const ActivityLines lines = activity_lines(state);
        EXPECT_EQ((std::vector<std::string>{lines.activity, lines.report, std::to_string(lines.sequence),
                                            lines.main_page, lines.lifecycle}),
                  c.lines);
    }
}

TEST(Diagnostics, PoisonedLocksGiveTheirFallbacksAndTheRestStays) {
    GuardedMutex<lifecycle::ActivityState> activity;
    // The window is added before poisoning, yet the line below reads 0, so no data from a poisoned
    // record is used.
    activity.lock()->auxiliary_windows.insert("aux-1");
    activity.poison_for_testing();
    GuardedMutex<notifications::Lease> lease;
    lease.poison_for_testing();
    Build without_webkit = build();
    without_webkit.webkit_version.clear();
    const auto lines = lines_of(text(without_webkit, activity, lease));
    // 18 instead of 19 lines, because a poisoned lease collapses the two notification lines into
    // one.
    ASSERT_EQ(lines.size(), 18U);
    // Only lines from the ninth index onward change. The build lines before them are checked
    // unchanged through lines[5].
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()),
              (std::vector<std::string>{
                  "Activity: unavailable",
                  "Activity report: unavailable",
                  "Report sequence: 0",
                  "Main page: unavailable",
                  "Lifecycle: unavailable",
                  "Auxiliary documents: 0",
                  "System WebView runtime: unavailable",
                  "Web release: not measured",
                  "Incoming notification diagnostics: unavailable",
              }));
    EXPECT_EQ(lines[5], "OS: Linux debian 12 (kernel 6.1.0-18-amd64)");
}

TEST(Diagnostics, NotificationCountersInTheirOrder) {
    notifications::Lease lease;
    lease.opt_in = true;
    lease.authorized = true;
    lease.incoming = notifications::Incoming{kDocument, kCallToken, 3};
    lease.stage = "submitted";
    // Each counter gets its position plus one, so the printed numbers 1 to 11 prove the label
    // order. Notice-in-flight stays false because no notice is set.
    for (std::size_t i = 0; i < lease.counters.size(); ++i) lease.counters[i] = i + 1;
    EXPECT_EQ(notification_block(lease),
              "Incoming notifications: opt-in=true, permission=true, incoming-present=true, notice-in-flight=false\n"
              "Notification pipeline: stage=submitted, incoming-reports=1, queued=2, submitted=3, OS-accepted=4, "
              "OS-error=5, admission-rejected=6, foreground-suppressed=7, presentation-requested=8, "
              "stale-suppressed=9, opened=10, stale-open-rejected=11\n");
}

TEST(Diagnostics, NeverCarryASecret) {
    GuardedMutex<lifecycle::ActivityState> activity;
    {
        // Fills every field that holds an id, token, path or URL, so the search below can catch
        // any of them leaking into the text.
        auto state = activity.lock();
        state->navigated = state->connected = true;
        lifecycle::Activity last = report(7, true, lifecycle::Knowledge::known, {lifecycle::BusyReason::call});
        last.document_session_id = state->document_session_id;
        last.challenge_id = kChallenge;
        last.incoming_call_token = kCallToken;
        last.security_navigation =
            lifecycle::SecurityNavigation{lifecycle::SecurityNavigationKind::logout, "/logout?session=abc"};
        state->last_activity = last;
        state->pending = lifecycle::Pending{kChallenge, {}, lifecycle::Action::reload};
        state->reload_in_flight_for_testing() = lifecycle::ReloadInFlight{kDocument, "https://app.test/dashboard"};
        state->auxiliary_windows.insert("aux-16fd2706");
    }
    GuardedMutex<notifications::Lease> lease;
    {
        auto held = lease.lock();
        held->incoming = notifications::Incoming{kDocument, kCallToken, 7};
        held->notice = notifications::Notice{"tarnwick-call-" + std::string(kCallToken), kDocument, kCallToken, true};
        held->current_document = kDocument;
    }
    // The record's own document id is read after setup, so it can be searched for alongside the
    // fixed constants.
    const std::string document = activity.lock()->document_session_id;
    const std::string diagnostics = text(build(), activity, lease);
    for (const std::string& secret :
         {platform_ipc::invoke_key(), std::string(kChallenge), std::string(kCallToken), std::string(kDocument),
          document, std::string("/logout"), std::string("token=secret"), std::string("aux-16fd2706"),
          std::string("https:")}) {
        EXPECT_EQ(diagnostics.find(secret), std::string::npos) << secret;
    }
    // The sequence number is still reported, so the report is used and not simply dropped.
    EXPECT_NE(diagnostics.find("Report sequence: 7\n"), std::string::npos);
}

TEST(Diagnostics, ClipboardFailureHasOneFixedText) {
    std::vector<std::string> written;
    // On success the writer is called once, with the text unchanged.
    EXPECT_TRUE(copy("text", [&written](const std::string& t) -> Result<void> {
        written.push_back(t);
        return {};
    }));
    EXPECT_EQ(written, std::vector<std::string>{"text"});
    // The writer's own message is replaced by the fixed clipboard text.
    const auto failed = copy("text", [](const std::string&) -> Result<void> { return fail("GDK: no display"); });
    EXPECT_EQ(failed.error(), "The system clipboard is unavailable. Show Diagnostics to copy the text manually.");
}

TEST(Diagnostics, ShellTextFromItsStatesAndTheClipboard) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    app.manage<ShellState>();
    app.manage<notifications::NotificationState>();
    // NativeUi supplies the support correlation, which is compared on line index 8 below.
    const auto& native = app.manage<native_ui::NativeUi>(desktop.facts());
    const auto lines = lines_of(text(app));
    ASSERT_EQ(lines.size(), 19U);
    EXPECT_EQ(lines[4], "Platform: linux");
    EXPECT_EQ(lines[5], "OS: Linux debian 12 (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(lines[6], "Architecture: x86_64");
    EXPECT_EQ(lines[7], "Channel: pilot");
    EXPECT_EQ(lines[8], "Support correlation: " + native.support_correlation);
    EXPECT_EQ(lines[15], "System WebView runtime: 2.44.2");

    // Copying writes one clipboard entry holding the full 19-line text.
    ASSERT_TRUE(copy_diagnostics(app));
    ASSERT_EQ(desktop.clipboard.size(), 1U);
    EXPECT_EQ(lines_of(desktop.clipboard[0]).size(), 19U);
    // With the fake clipboard failing, the App-level copy returns kClipboardUnavailable.
    desktop.fail_clipboard = true;
    EXPECT_EQ(copy_diagnostics(app).error(), kClipboardUnavailable);
}

}  // namespace
}  // namespace tarnwick::diagnostics
