// Shared setup of the page-bridge tests: envelopes, page messages from the compiled origin and
// a shell brought up on the fake desktop.
#pragma once

#include <chrono>
#include <string>

#include "bridge/ipc_gate.hpp"
#include "bridge/page_scripts.hpp"
#include "core/json.hpp"
#include "core/url.hpp"
#include "fake/fake_desktop.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/shell_state.hpp"
#include "startup/run.hpp"

namespace tarnwick::bridge_fixture {

inline constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";

// The compiled origin as the page would see it.
inline url::Url compiled() { return *url::parse(config::kAppOrigin); }
inline std::string app_url(const std::string& path) { return std::string(config::kAppOrigin) + path; }

// An envelope the bridge script would send (the key is not in it: the relay adds it beside).
inline json::Value envelope(const std::string& cmd = "report_activity", json::Value payload = json::Value::object()) {
    return json::Value{
        {"cmd", cmd},
        {"callback", 7},
        {"error", 8},
        {"payload", std::move(payload)},
        {"options", {{"customProtocolIpcBlocked", true}}},
        {"transportNonce", kNonce},
    };
}

// A message from the main frame of a page on the compiled origin, as the desktop reports it.
inline platform::PageMessage message(const std::string& body, const std::string& path = "/dashboard") {
    platform::PageMessage m;
    m.main_frame = true;
    m.origin = compiled().origin().serialize();
    m.body = body;
    m.body_utf16_units = body.size();  // the tests' bodies are ASCII
    m.frame_url = app_url(path);
    m.invoke_key = platform_ipc::invoke_key();  // as the desktop's relay adds it
    return m;
}

// Plays the main loop while other threads post to it, until the condition holds; false when it
// has not after ten seconds, so a broken test fails instead of hanging.
template <class Condition>
bool pump_until(fake::FakeDesktop& desktop, Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        desktop.wait_for_pending(1, std::chrono::milliseconds(10));
        desktop.run_pending();
    }
    return true;
}

// A shell brought up as start-up does, with a main window on the given URL.
class Shell {
public:
    Shell() : app(desktop, clock) { configure(app); }

    fake::FakeWindow& main(const std::string& url) {
        fake::FakeWindow& window = desktop.add_window("main");
        window.view.url_ = url;
        return window;
    }

    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app;
};

}  // namespace tarnwick::bridge_fixture
