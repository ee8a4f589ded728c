/*
 * Builds, as JSON text, the rule list for the engine's content blocker. navigation_rules joins
 * rule() entries, each a document trigger with one load context and an action. The order matters
 * because later entries override earlier ones. literal_pattern turns the application origin into
 * an escaped pattern. Nothing here parses or checks the JSON it produces.
 */
#include "model/content_rules.hpp"

namespace tarnwick::content_rules {

namespace {

// The filter and context are pasted in unescaped, so callers must pass text already fit for a JSON
// string: fixed patterns or literal_pattern output.
std::string rule(std::string_view filter, std::string_view context, std::string_view action) {
    return R"({"trigger":{"url-filter":")" + std::string(filter) +
           R"(","resource-type":["document"],"load-context":[")" + std::string(context) + R"("]},"action":{"type":")" +
           std::string(action) + R"("}})";
}

}  // namespace

std::string literal_pattern(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        // Regex escaping comes first and JSON escaping second. For example, "a.b" becomes a\.b,
        // then the JSON body a\\.b, which decodes back to the regex a\.b. Reversing the steps
        // would leave a single backslash in the JSON body, and it would be read as a JSON escape.
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    std::string json;
    for (const char c : pattern) {
        if (c == '\\' || c == '"') json += '\\';
        json += c;
    }
    return json;
}

std::string navigation_rules(const url::Origin& app_origin) {
    // The trailing slash keeps "https://app.example" from admitting "https://app.example.evil".
    const std::string origin = literal_pattern(app_origin.serialize() + "/");
    return "[" + rule(".*", "child-frame", "block") + "," + rule("^https?://", "child-frame", "ignore-previous-rules") +
           "," + rule("^about:", "child-frame", "ignore-previous-rules") + "," +
           rule("^data:", "child-frame", "ignore-previous-rules") + "," +
           rule("^blob:https?://", "child-frame", "ignore-previous-rules") + "," +
           rule("^[a-z]+://[^/?#]*@", "child-frame", "block") + "," + rule(".*", "top-frame", "block") + "," +
           // The application's own blob documents are its documents too: the window's
           // navigation handler judges them like its pages.
           rule("^blob:" + origin, "top-frame", "ignore-previous-rules") + "," +
           rule("^" + origin, "top-frame", "ignore-previous-rules") + "]";
}

}  // namespace tarnwick::content_rules
