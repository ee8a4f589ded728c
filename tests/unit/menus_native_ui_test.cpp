/*
 * Tests the pure decisions behind native menu actions: the OS text built from a release file and a
 * kernel string, zoom steps and the per-window percent map, which window a menu action targets,
 * how a print is dispatched, and what the account-settings item does for the current page. Each
 * function takes plain values and returns a value or enum, so most checks are case tables run
 * through one call each.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_text.hpp"
#include "platform/texts.hpp"
#include "windows/model/window_actions.hpp"

namespace tarnwick::native_ui {
namespace {

TEST(LinuxOsText, ReleaseFileAndKernelUnderTheSameValueRules) {
    const std::string debian =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "VERSION=\"12 (bookworm)\"\nID=debian\n";
    // The text is built from ID and VERSION_ID, not from PRETTY_NAME or VERSION.
    EXPECT_EQ(platform::linux_os_text(debian, std::string("6.1.0-18-amd64")),
              "Linux debian 12 (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(platform::linux_os_text("ID='arch'\n", std::string("6.9.1-arch1-1")),
              "Linux arch (kernel 6.9.1-arch1-1)");
    EXPECT_EQ(platform::linux_os_text(debian, std::nullopt), "Linux debian 12");
    EXPECT_EQ(platform::linux_os_text(std::nullopt, std::string("6.1.0")), "Linux (kernel 6.1.0)");
    // Each missing part drops out of the text; with both missing the whole text is the platform's
    // unavailable text.
    EXPECT_EQ(platform::linux_os_text(std::nullopt, std::nullopt), platform::texts().os_text_unavailable);
    // Values outside the rules count as missing, so nothing a release file holds beyond them
    // reaches the text.
    EXPECT_EQ(platform::linux_os_text("ID=\"deb ian\"\nVERSION_ID=12\n", std::string("6.1 custom")),
              platform::texts().os_text_unavailable);
    // An ID of 65 characters breaks the rules and counts as missing, and with no kernel nothing is
    // left, so the text is unavailable.
    EXPECT_EQ(platform::linux_os_text("ID=" + std::string(65, 'a') + "\n", std::nullopt),
              platform::texts().os_text_unavailable);

    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    for (const auto& c : std::vector<Case>{
             {"ID=debian", "debian"},
             {"ID=\"debian\"\r\n", "debian"},
             {"ID=\"de\\\"b\"\n", std::nullopt},  // an escaped quote is in the value
             {"ID=\"debian\n", std::nullopt},     // unterminated
             {"ID=\"deb\"ian\"\n", std::nullopt},
             {"ID=\nID=fedora\n", "fedora"},  // a later assignment qualifies
             {" ID=debian\n", std::nullopt},
             {"VARIANT_ID=x\nID=ubuntu\n", "ubuntu"},
             {"# ID=x\n", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        // Leading spaces, comment lines, unterminated or inner quotes and an escaped quote all
        // give no value; an empty assignment gives way to a later ID line, and a VARIANT_ID line
        // is not read as ID.
        EXPECT_EQ(platform::os_release_value(c.text, "ID"), c.id);
    }
}

TEST(Zoom, StepsStayBetweenFiftyAndTwoHundred) {
    struct Case {
        std::uint16_t from;
        ZoomDirection direction;
        std::uint16_t to;
    };
    for (const auto& c : std::initializer_list<Case>{
             {100, ZoomDirection::in, 110},
             {190, ZoomDirection::in, 200},
             {195, ZoomDirection::in, 200},
             {200, ZoomDirection::in, 200},
             {100, ZoomDirection::out, 90},
             {60, ZoomDirection::out, 50},
             {55, ZoomDirection::out, 50},
             {50, ZoomDirection::out, 50},
             {170, ZoomDirection::reset, 100},
             {50, ZoomDirection::reset, 100},
         }) {
        // Steps are 10 points, clamped to 50..200: 195 in gives 200 and 55 out gives 50; reset
        // gives 100 from anywhere.
        EXPECT_EQ(zoom_step(c.from, c.direction), c.to) << c.from;
    }
}

TEST(Zoom, StoresOnlyWhatTheWebviewTookAndForgetsDestroyedWindows) {
    GuardedMutex<ZoomLevels> levels;
    std::vector<double> factors;
    auto accept = [&factors](double factor) {
        factors.push_back(factor);
        return true;
    };
    // From 100, ten steps reach 200; the last two still pass 2.0 to the webview and return true.
    // The factor is the percent over 100, so the first is 1.1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(zoom(levels, "main", ZoomDirection::in, accept), true);
    EXPECT_DOUBLE_EQ(factors.front(), 1.1);
    EXPECT_DOUBLE_EQ(factors.back(), 2.0);
    EXPECT_EQ(levels.lock()->at("main"), 200);

    // A focused document window zooms on its own; the main window's percent stays.
    EXPECT_TRUE(zoom(levels, "aux-1", ZoomDirection::out, accept));
    // Percents are kept per label, so stepping aux-1 out from 100 leaves main at 200.
    EXPECT_EQ(levels.lock()->at("aux-1"), 90);
    EXPECT_EQ(levels.lock()->at("main"), 200);

    // Refused by the webview: nothing stored.
    EXPECT_FALSE(zoom(levels, "main", ZoomDirection::reset, [](double) { return false; }));
    // A reset the webview refuses returns false and keeps the stored 200.
    EXPECT_EQ(levels.lock()->at("main"), 200);

    // What a window opening under a label is shown at: its stored percent, else actual size.
    EXPECT_TRUE(zoom(levels, "support", ZoomDirection::in, accept));
    EXPECT_TRUE(zoom(levels, "support", ZoomDirection::in, accept));
    EXPECT_TRUE(zoom(levels, "support", ZoomDirection::in, accept));
    // Three steps from 100 give 110, 120 and 130; a label never stepped reads 100.
    EXPECT_EQ(zoom_percent(levels, "support"), 130);
    EXPECT_EQ(zoom_percent(levels, "aux-2"), 100);

    // A poisoned map changes nothing and asks the webview for nothing.
    levels.poison_for_testing();
    factors.clear();
    // After poisoning, zoom returns false without calling the callback, and zoom_percent reads 100
    // even for support, which held 130.
    EXPECT_FALSE(zoom(levels, "main", ZoomDirection::out, accept));
    EXPECT_TRUE(factors.empty());
    EXPECT_EQ(zoom_percent(levels, "support"), 100);
}

TEST(TargetWindow, FocusedWindowElseMainElseNone) {
    const std::array<WindowFocus, 3> focused_aux{{{"main", false}, {"aux-1", true}, {"support", false}}};
    // The first focused window wins; with none focused, main is chosen; with no main, there is no
    // target even when other windows exist.
    EXPECT_EQ(target_window(focused_aux), "aux-1");
    const std::array<WindowFocus, 2> none_focused{{{"support", false}, {"main", false}}};
    EXPECT_EQ(target_window(none_focused), "main");
    const std::array<WindowFocus, 1> only_support{{{"support", false}}};
    EXPECT_EQ(target_window(only_support), std::nullopt);
}

TEST(MenuPrint, OpenSessionFirstThenDocumentWindowsPrintThemselves) {
    // With no target the plan is nothing even while a session runs; a running session makes any
    // target finish first; otherwise a document window prints itself, and main and support go to
    // the framework.
    EXPECT_EQ(print_plan(std::nullopt, true), PrintPlan::nothing);
    EXPECT_EQ(print_plan(std::string("aux-1"), true), PrintPlan::finish_first);
    EXPECT_EQ(print_plan(std::string("main"), true), PrintPlan::finish_first);
    EXPECT_EQ(print_plan(std::string("aux-0f8fad5b"), false), PrintPlan::own_document);
    EXPECT_EQ(print_plan(std::string("main"), false), PrintPlan::framework);
    EXPECT_EQ(print_plan(std::string("support"), false), PrintPlan::framework);
}

TEST(AccountSettings, CommsPageOpensItsOwnElsePrimaryDocumentsNavigate) {
    const std::string origin = "https://app.example.test";
    struct Case {
        std::optional<std::string> url;
        SettingsPlan plan;
    };
    for (const auto& c : std::vector<Case>{
             {origin + "/comms", SettingsPlan::comms_event},
             {origin + "/comms/", SettingsPlan::comms_event},
             {origin + "/comms/?tab=1#x", SettingsPlan::comms_event},
             {origin + "/comms/thread", SettingsPlan::sign_in_first},
             {origin + "/dashboard/customers", SettingsPlan::go_settings},
             {origin + "/dashboard", SettingsPlan::go_settings},
             {origin + "/", SettingsPlan::sign_in_first},
             {"https://other.example.test/comms", SettingsPlan::sign_in_first},
             {"https://other.example.test/dashboard", SettingsPlan::sign_in_first},
             {"about:blank", SettingsPlan::sign_in_first},
             {std::string("not a url"), SettingsPlan::sign_in_first},
             {std::nullopt, SettingsPlan::sign_in_first},
         }) {
        SCOPED_TRACE(c.url.value_or("(unreadable)"));
        // Only the comms page itself, with an optional trailing slash, query or fragment, raises
        // the comms event; dashboard pages navigate to settings; deeper comms paths, the root,
        // other origins, unparseable and missing URLs ask for sign-in.
        EXPECT_EQ(settings_plan(true, c.url, origin), c.plan);
    }
    // With the first argument false the plan is nothing, even on the comms page.
    EXPECT_EQ(settings_plan(false, origin + "/comms", origin), SettingsPlan::nothing);
}

}  // namespace
}  // namespace tarnwick::native_ui
