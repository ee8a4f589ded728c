// The navigation rules handed to the engine's content blocker. The engine is not here, so the
// rule list is read back as JSON and run the way the engine runs it: in order, each matching
// "block" blocking, each matching "ignore-previous-rules" undoing what came before.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/url.hpp"
#include "model/content_rules.hpp"

namespace tarnwick::content_rules {
namespace {

json::Value rules_for(std::string_view origin_text) {
    const auto origin = url::parse(origin_text);
    EXPECT_TRUE(origin) << origin_text;
    auto parsed = json::parse_strict(navigation_rules(origin->origin()));
    EXPECT_TRUE(parsed) << "the rule list is not strict JSON";
    return parsed ? *parsed : json::Value::array();
}

// True when the document load is blocked. The engine matches url-filter case-insensitively
// unless told otherwise.
bool blocked(const json::Value& rules, std::string_view url, std::string_view context) {
    bool block = false;
    for (const auto& rule : rules) {
        const auto& trigger = rule.at("trigger");
        if (trigger.at("load-context") != json::Value::array({std::string(context)})) continue;
        const std::regex filter(trigger.at("url-filter").get<std::string>(),
                                std::regex::ECMAScript | std::regex::icase);
        if (!std::regex_search(std::string(url), filter)) continue;
        const std::string action = rule.at("action").at("type").get<std::string>();
        if (action == "block") block = true;
        if (action == "ignore-previous-rules") block = false;
    }
    return block;
}

TEST(ContentRules, EveryRuleIsADocumentRuleOfOneContext) {
    const json::Value rules = rules_for("https://app.example.com");
    ASSERT_TRUE(rules.is_array());
    EXPECT_EQ(rules.size(), 9U);
    for (const auto& rule : rules) {
        EXPECT_EQ(rule.at("trigger").at("resource-type"), json::Value::array({"document"}));
        EXPECT_EQ(rule.at("trigger").at("load-context").size(), 1U);
    }
    // The last word on top-level documents is the application origin, with its slash.
    EXPECT_EQ(rules.back().at("trigger").at("url-filter"), "^https://app\\.example\\.com/");
    EXPECT_EQ(rules.back().at("action").at("type"), "ignore-previous-rules");
}

TEST(ContentRules, TopFrameDocumentsLoadOnlyFromTheApplicationOrigin) {
    struct Case {
        const char* origin;
        const char* url;
        bool blocked;
    };
    const Case cases[] = {
        {"https://app.example.com", "https://app.example.com/dashboard", false},
        {"https://app.example.com", "https://app.example.com/", false},
        {"https://app.example.com", "https://app.example.com.evil.test/", true},
        {"https://app.example.com", "https://appxexample.com/", true},  // the point is literal
        {"https://app.example.com", "https://other.example/", true},
        {"https://app.example.com", "http://app.example.com/", true},
        {"https://app.example.com", "file:///etc/passwd", true},
        // The application's own blob documents reach the window's navigation handler.
        {"https://app.example.com", "blob:https://app.example.com/6f1c", false},
        {"https://app.example.com", "blob:https://other.example/6f1c", true},
        {"https://app.example.com", "blob:https://app.example.com.evil.test/6f1c", true},
        {"https://app.example.com", "blob:null/6f1c", true},
        {"https://localhost:8443", "https://localhost:8443/dashboard", false},
        {"https://localhost:8443", "https://localhost:84430/", true},
        {"https://localhost:8443", "https://localhost/", true},
        {"https://[::1]:8443", "https://[::1]:8443/x", false},
        {"https://[::1]:8443", "https://1:8443/x", true},  // brackets are literal, not a class
        // Written the way the engine writes URLs: the rules use the origin's serialisation.
        {"https://APP.example.com:443", "https://app.example.com/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blocked(rules_for(c.origin), c.url, "top-frame"), c.blocked) << c.url << " against " << c.origin;
    }
}

TEST(ContentRules, SubFrameDocumentsLoadFromWebDataAndBlobUrlsWithoutCredentials) {
    const json::Value rules = rules_for("https://app.example.com");
    struct Case {
        const char* url;
        bool blocked;
    };
    const Case cases[] = {
        {"https://maps.example/embed", false},
        {"http://plain.example/", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html,<p>x</p>", false},
        {"blob:https://app.example.com/6f1c", false},
        {"https://app.example.com/frame", false},
        {"https://user:pw@maps.example/", true},
        {"https://user@maps.example/", true},
        {"file:///etc/passwd", true},
        {"tarnwick://localhost/index.html", true},
        {"javascript:alert(1)", true},
        {"blob:null/6f1c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(blocked(rules, c.url, "child-frame"), c.blocked) << c.url;
}

TEST(ContentRules, LiteralPatternsMatchExactlyTheirText) {
    for (const std::string_view text : {"https://a.b/", "x+y*z?", "(a|b)[c]{d}", "^$", "back\\slash", "quote\"d"}) {
        const std::string body = literal_pattern(text);
        const auto decoded = json::parse_strict("\"" + body + "\"");
        ASSERT_TRUE(decoded) << body;
        const std::regex pattern(decoded->get<std::string>(), std::regex::ECMAScript);
        EXPECT_TRUE(std::regex_match(std::string(text), pattern)) << text;
    }
    EXPECT_FALSE(std::regex_match(
        std::string("https://aXb/"),
        std::regex(json::parse_strict("\"" + literal_pattern("https://a.b/") + "\"")->get<std::string>())));
}

}  // namespace
}  // namespace tarnwick::content_rules
