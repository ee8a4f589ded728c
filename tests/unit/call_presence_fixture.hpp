// A shell on the fake desktop with the call-presence fakes in place and a connected main
// document, and a way to send the activity reports a page would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/main_document.hpp"
#include "bridge/report_activity.hpp"
#include "core/uuid.hpp"
#include "fake/fake_presence.hpp"
#include "presence/attention.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick::call_presence_fixture {

class Presence {
public:
    Presence()
        : process(std::make_shared<fake::FakeProcessActivity>(&journal)),
          attention(std::make_shared<fake::FakeAttention>(&journal)),
          center(std::make_shared<fake::FakeNotificationCenter>(&journal)),
          defaults(std::make_shared<fake::FakeUserDefaults>()) {
        App& app = shell.app;
        app.state<background::BackgroundState>().process = process;
        app.state<attention::AttentionState>().attention = attention;
        auto& notices = app.state<notifications::NotificationState>();
        notices.center = center;
        notices.defaults = defaults;
        notices.texts = platform::texts();
        notices.show_main = [this](App&) { ++shows; };
        notices.make_identifier = [this]() { return "tarnwick-comms-incoming-id" + std::to_string(++identifiers); };
        main = &shell.main(bridge_fixture::app_url("/dashboard"));
        notifications::platform::setup(app);  // as the setup step does, with nothing stored
        start_page();
    }

    App& app() { return shell.app; }

    // A page start and finish on the application origin: a new connected document.
    void start_page(const std::string& path = "/dashboard") {
        main->view.url_ = bridge_fixture::app_url(path);
        main_page_load(app(), main->view.url_, false);
        main_page_load(app(), main->view.url_, true);
        settle();  // the old document's clean-up steps run before the new page can report
        auto activity = app().state<ShellState>().activity.lock();
        document = activity->document_session_id;
        sequence = 0;
    }

    // An accepted report of the current document through the report command (and its fan-out).
    // Without a token and with call set, the report lists "call" but names no call.
    void report(std::optional<std::string> token, bool call = true, bool ready = true) {
        json::Value busy = json::Value::array();
        if (call) busy.push_back("call");
        json::Value body{{"protocolVersion", 1u}, {"documentSessionId", document}, {"sequence", ++sequence},
                         {"ready", ready},        {"knowledge", "known"},          {"busyReasons", busy}};
        if (token) body["incomingCallToken"] = *token;
        shell.clock.advance(std::chrono::milliseconds(100));  // stay clear of the rate limit
        const auto accepted = report_activity(app(), *main, json::Value{{"report", body}});
        ASSERT_TRUE(accepted) << accepted.error();
    }
    void no_call() { report(std::nullopt, false); }

    int settle() { return shell.desktop.run_pending(); }

    notifications::Lease lease_copy() {
        auto lease = app().state<notifications::NotificationState>().lease->lock();
        return *lease;
    }

    // Opts in with the permission granted, as the user's switch and the service's answer do.
    void opt_in() {
        (void)notifications::enable(app());
        settle();
        center->answer_authorization(true);
        settle();
    }

    bridge_fixture::Shell shell;
    fake::Journal journal;
    std::shared_ptr<fake::FakeProcessActivity> process;
    std::shared_ptr<fake::FakeAttention> attention;
    std::shared_ptr<fake::FakeNotificationCenter> center;
    std::shared_ptr<fake::FakeUserDefaults> defaults;
    fake::FakeWindow* main = nullptr;
    std::string document;
    std::uint64_t sequence = 0;
    int shows = 0;
    int identifiers = 0;
};

}  // namespace tarnwick::call_presence_fixture
