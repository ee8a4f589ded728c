// A shell brought up on the fake desktop with its main window, for the guarded actions and the
// main window's policy: the loop handler and the report command are the real ones, so exits pass
// the real exit rule and reports the real acceptance.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "bridge/report_activity.hpp"
#include "core/json.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/lifecycle.hpp"
#include "model/shell_state.hpp"
#include "startup/run.hpp"

namespace tarnwick::guard_fixture {

inline std::string app_url(const std::string& path) { return std::string(config::kAppOrigin) + path; }

// One shell; tests that need a fresh one per table row make their own.
class Shell {
public:
    explicit Shell(fake::ManualClock& manual_clock) : clock(manual_clock), app(desktop, manual_clock) {
        configure(app);
        (void)desktop.run(nullptr, [this](const platform::LoopEvent& event) { run_event(app, event); });
        main = &desktop.add_window("main");
        main->view.url_ = home;
        desktop.page_origin = std::string(config::kAppOrigin);
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    GuardedMutex<lifecycle::ActivityState>& lifecycle_lock() { return app.state<ShellState>().activity; }

    // The home route has loaded and connected; no report yet.
    void connect() {
        auto activity = lifecycle_lock().lock();
        activity->navigate();
        activity->connected = true;
    }

    // A ready report of the current document.
    lifecycle::Activity report(std::uint64_t sequence, std::vector<lifecycle::BusyReason> busy = {},
                               std::optional<std::string> challenge = std::nullopt) {
        lifecycle::Activity activity;
        activity.document_session_id = document_id();
        activity.sequence = sequence;
        activity.ready = true;
        activity.knowledge = lifecycle::Knowledge::known;
        activity.busy_reasons = std::move(busy);
        activity.challenge_id = std::move(challenge);
        return activity;
    }

    // The page sends a report through the real report command, which accepts it and then
    // releases, falls back or applies.
    void deliver(const lifecycle::Activity& activity) {
        auto text = activity.compact();
        ASSERT_TRUE(text);
        json::Value body = json::Value::object();
        body["report"] = json::parse_strict(*text).value();
        auto window = desktop.window("main");
        ASSERT_TRUE(window);
        const auto answered = report_activity(app, *window, body);
        ASSERT_TRUE(answered) << answered.error();
    }

    // The open challenge's id; empty when none is open.
    std::string challenge_id() {
        auto activity = lifecycle_lock().lock();
        return activity->pending ? activity->pending->id : std::string();
    }
    std::string document_id() { return lifecycle_lock().lock()->document_session_id; }
    bool committed() { return lifecycle_lock().lock()->committed; }

    // The scripts the main page received that carry the event.
    std::vector<std::string> events(std::string_view event) const {
        std::vector<std::string> found;
        for (const auto& script : main->view.scripts) {
            if (script.find(event) != std::string::npos) found.push_back(script);
        }
        return found;
    }

    // Runs the loop, answering every notice so the next box comes up; stops at a box that is
    // not a notice. Gives the text of every box shown so far.
    std::vector<std::string> settle_notices() {
        for (int round = 0; round < 20; ++round) {
            desktop.run_pending();
            auto open = desktop.open_boxes();
            if (open.empty() || open.front()->box.title != "Tarnwick") break;
            desktop.answer_box_ok();
        }
        std::vector<std::string> texts;
        for (const auto& shown : desktop.boxes) texts.push_back(shown.box.text);
        return texts;
    }

    bool exited() const { return desktop.loop_ended && desktop.exit_code == 0; }

    const std::string home = app_url("/dashboard");
    fake::ManualClock& clock;
    fake::FakeDesktop desktop;
    App app;
    fake::FakeWindow* main = nullptr;
};

struct ManualTime {
    fake::ManualClock manual_clock;
};

// The clock comes first, so the shell can be built on it.
class ShellTest : public ::testing::Test, protected ManualTime, public Shell {
protected:
    ShellTest() : Shell(manual_clock) {}
};

}  // namespace tarnwick::guard_fixture
