#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/url.hpp"
#include "fake/fake_desktop.hpp"
#include "model/navigation.hpp"
#include "support/support_action.hpp"
#include "support/support_page.hpp"

namespace tarnwick::support {
namespace {

// Dereferences the asset lookup and takes the decompressed value directly, so every test here that
// reads the page assumes index.html is built in and decompresses.
std::string stored_page() { return config::decompress(*config::asset("/index.html")).value(); }

// Counts overlapping matches, because each search restarts one character after the previous match
// rather than after its end: "aa" in "aaa" gives 2. An empty part matches at every offset, giving
// text.size() + 1.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The page's own texts, each exactly once, as the user reads them.
TEST(SupportPage, BuiltInPageCarriesItsTextsByteForByte) {
    // Each fragment must appear exactly once, so both a missing text and a duplicated one fail.
    // The policy fragment is one string, joined from adjacent literals.
    const std::string page = stored_page();
    for (const std::string& part : std::vector<std::string>{
             "<html lang=\"en\">",
             "<meta charset=\"utf-8\">",
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'; style-src "
             "'self'; connect-src ipc: http://ipc.localhost; img-src 'self'; base-uri 'none'; form-action 'none'; "
             "frame-src 'none'\">",
             "<title>Tarnwick support</title>",
             "<link rel=\"stylesheet\" href=\"support.css\">",
             "<script src=\"support.js\" defer></script>",
             "<p class=\"brand\">Tarnwick</p>",
             "<h1>Connection and support</h1>",
             "<p>Your current workspace remains open. A slow load does not prove an outage. Retry reloads only after "
             "the work-preservation check.</p>",
             "<h2>Incoming call notifications</h2>",
             "<p>Linux beta: optionally show a generic incoming alert with Open Tarnwick. Also in the app menu and the "
             "status icon's menu. It opens this app's existing window and never answers. The desktop's notification "
             "settings and Do Not Disturb control delivery. Quitting or system sleep can stop incoming calls.</p>",
             "<h2>Desktop updates</h2>",
             "<p>Updates use the built-in verification key and release channel. Installation requires your "
             "confirmation and a fresh safety check.</p>",
             "<p id=\"status\" role=\"status\" aria-live=\"polite\"></p>",
             "<pre id=\"diagnostics\" aria-label=\"Sanitized desktop diagnostics\" hidden></pre>",
             "<p class=\"note\">Browser sessions are separate. Desktop installation and updates require a signed, "
             "tested release. This local build has no customer release approval.</p>",
         }) {
        // Streaming the fragment makes a failure name the text that was missing or repeated.
        EXPECT_EQ(count(page, part), 1U) << part;
    }
}

// Each button of the page sends its action name, and the shell performs exactly that action:
// every action has one button, with the label the user reads. Where a button sits on the page
// is layout and free to change.
TEST(SupportPage, EachButtonCallsItsOwnAction) {
    const std::string page = stored_page();
    // The expected action-to-label map. It is compared whole against the page, so adding an action
    // requires a button here and on the page.
    const std::map<std::string, std::string> labels{
        {"retry", "Retry safely"},
        {"open_browser", "Open Tarnwick in browser"},
        {"diagnostics", "Show diagnostics"},
        {"copy_diagnostics", "Copy diagnostics"},
        {"quit", "Quit safely"},
        {"enable_incoming_notifications", "Enable incoming notifications"},
        {"disable_incoming_notifications", "Disable incoming notifications"},
        {"incoming_notification_status", "Check notification status"},
        {"check_updates", "Check for desktop updates"},
        {"download_update", "Download verified update"},
        {"install_update", "Install and restart safely"},
    };
    // Filled from the page's markup: action name to the text between the button's tags.
    std::map<std::string, std::string> buttons;
    const std::string attribute = "data-action=\"";
    // Visits every "<button" occurrence. Restarting at at + 1 moves past the current tag.
    for (std::size_t at = page.find("<button"); at != std::string::npos; at = page.find("<button", at + 1)) {
        const std::size_t tag_end = page.find('>', at);
        const std::size_t name_at = page.find(attribute, at);
        // The attribute must lie inside this tag. A match that is only found in a later tag, or no
        // match at all (npos), compares greater than tag_end and stops the test.
        ASSERT_LT(name_at, tag_end) << "a button without an action: " << page.substr(at, 80);
        const std::size_t name_end = page.find('"', name_at + attribute.size());
        // The action is the text between the opening quote after data-action= and the next quote.
        const std::string action = page.substr(name_at + attribute.size(), name_end - name_at - attribute.size());
        // The label is everything from the tag's '>' to the next "</button>". Markup nested inside
        // a button would become part of the label and break the comparison.
        const std::string label = page.substr(tag_end + 1, page.find("</button>", tag_end) - tag_end - 1);
        // emplace returns false when the action is already a key, so two buttons for one action
        // fail.
        EXPECT_TRUE(buttons.emplace(action, label).second) << "two buttons for " << action;

        // What the page's script sends for this button: the shell reads it as this very action.
        const auto read = read_action(json::parse_strict("{\"action\":\"" + action + "\"}").value());
        ASSERT_TRUE(read) << action;
        EXPECT_EQ(name(*read), action);
    }
    // Map equality catches buttons with no entry, entries with no button, and wrong labels alike.
    EXPECT_EQ(buttons, labels);
    // Ties the labels to kActionNames, so every action the shell knows has exactly one button.
    EXPECT_EQ(labels.size(), kActionNames.size());
}

// The page is served as built: it speaks of this desktop's parts, never of another platform's.
TEST(SupportPage, ServedPageNamesNoOtherPlatform) {
    const auto context = config::build_context().value();
    // The body served for the built-in URL must be byte-identical to the stored asset before the
    // word checks below mean anything.
    const std::string page = asset_response(context, "tarnwick://localhost/index.html").body;
    EXPECT_EQ(page, stored_page());
    EXPECT_EQ(page.find("Mac"), std::string::npos);
    EXPECT_EQ(page.find("macOS"), std::string::npos);
    EXPECT_EQ(page.find("Dock"), std::string::npos);
    EXPECT_EQ(page.find("System Settings"), std::string::npos);
}

TEST(SupportPage, AssetsServedWithTheirPolicyOnOurSchemeOnly) {
    const auto context = config::build_context().value();

    const auto page = asset_response(context, "tarnwick://localhost/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.body, stored_page());
    // Asserted before headers[0] is read below.
    ASSERT_FALSE(page.headers.empty());
    // The first header must be the policy that page_policy computes for this path.
    EXPECT_EQ(page.headers[0], (std::pair<std::string, std::string>{"Content-Security-Policy",
                                                                    config::page_policy(context, "/index.html")}));
    // The bare root serves the same page as /index.html.
    EXPECT_EQ(asset_response(context, "tarnwick://localhost/").body, page.body);

    const auto script = asset_response(context, "tarnwick://localhost/support.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.content_type, "text/javascript");
    EXPECT_EQ(script.body, config::decompress(*config::asset("/support.js")).value());
    // The script gets the policy computed for its own path, not the page's.
    EXPECT_EQ(script.headers[0].second, config::page_policy(context, "/support.js"));
    EXPECT_EQ(asset_response(context, "tarnwick://localhost/support.css").content_type, "text/css");

    // An unknown path, a foreign host on our scheme, http, https, and the unparsable "::" must all
    // fail alike with 404.
    for (const char* uri : {"tarnwick://localhost/other.html", "tarnwick://evil.test/index.html",
                            "http://tarnwick.localhost.invalid/index.html", "https://localhost/index.html", "::"}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(asset_response(context, uri).status, 404);
    }
}

// Fake SupportHost that logs each call in order. existing() returns whatever build() last made,
// which is null until a build succeeds, so a second open() can find the first window.
class RecordingHost : public SupportHost {
public:
    std::shared_ptr<platform::Window> existing() override { return window; }
    Result<std::shared_ptr<platform::Window>> build() override {
        log.emplace_back("build");
        // Fails before any window is made, so window stays null.
        if (build_fails) return fail("The label is in use.");
        window = std::make_shared<fake::FakeWindow>("support");
        return std::shared_ptr<platform::Window>(window);
    }
    // Logs and can fail on demand. The window itself is not inspected.
    Result<void> install_gate(platform::Window& /*window*/) override {
        log.emplace_back("gate");
        if (gate_fails) return fail("no gate");
        return {};
    }
    // Records notices with a "notify:" prefix so they interleave with the other log entries.
    void notify(std::string text) override { log.push_back("notify:" + text); }

    std::shared_ptr<fake::FakeWindow> window;
    bool build_fails = false;
    bool gate_fails = false;
    std::vector<std::string> log;
};

TEST(SupportWindow, ExistingWindowComesForwardElseOneIsBuilt) {
    RecordingHost host;
    open(host);
    open(host);  // a second request finds the first one's window
    // Across two opens there is only one build and one gate.
    EXPECT_EQ(host.log, (std::vector<std::string>{"build", "gate"}));
    // The window records exactly one show and one set_focus.
    EXPECT_EQ(host.window->calls, (std::vector<std::string>{"show", "set_focus"}));

    RecordingHost failing;
    failing.build_fails = true;
    open(failing);
    // A failed build notifies and never reaches the gate.
    EXPECT_EQ(failing.log, (std::vector<std::string>{"build", "notify:The local support window could not be opened."}));

    RecordingHost no_gate;
    no_gate.gate_fails = true;
    open(no_gate);
    // A gate failure is reported after the gate is attempted.
    EXPECT_EQ(no_gate.log, (std::vector<std::string>{
                               "build", "gate", "notify:The native support command boundary could not be installed."}));
    // The window built before the gate failed is still alive afterwards.
    EXPECT_TRUE(no_gate.window->alive());
}

// The window's label is the one the support page's command is granted to, and its page is the
// built-in one our scheme serves. Its sizes are for the screen: test_menus_support.py opens the
// window and shrinks it to its bound.
TEST(SupportWindow, OpensTheBuiltInPageUnderTheLabelItsCommandIsGrantedTo) {
    const auto options = support_window_options();
    const auto context = config::build_context().value();
    // The page's own command is permitted to this label at the built-in location.
    EXPECT_TRUE(config::permitted(context.permissions, "support_action", options.label, config::PageLocation::BuiltIn));
    // report_activity is refused, so the label does not get every command.
    EXPECT_FALSE(
        config::permitted(context.permissions, "report_activity", options.label, config::PageLocation::BuiltIn));
    const auto page = url::parse(options.url);
    ASSERT_TRUE(page);
    // The options' URL must parse and be recognised by navigation as the support URL.
    EXPECT_TRUE(navigation::support_url(*page));
    EXPECT_EQ(asset_response(context, options.url).body, stored_page());
    EXPECT_EQ(options.title, "Tarnwick \u2014 Support");
    // The inspector is off, and no initialization script is injected into the page.
    EXPECT_FALSE(options.inspector);
    EXPECT_TRUE(options.initialization_script.empty());
}

}  // namespace
}  // namespace tarnwick::support
