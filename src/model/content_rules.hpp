// The navigation rules the main webview hands to the engine's content blocker.
//
// They mirror, in the engine's own rule language, what the navigation filter decides: a
// top-level document loads only from the application origin, and a sub-frame document only
// from http(s), about, data or blob URLs without credentials. What they block never sends its
// request, which the filter alone cannot promise: on WebKitGTK it first sees a main-frame
// navigation at its response. The filter stays the judge; the rules only stop requests early.
#pragma once

#include <string>
#include <string_view>

#include "core/url.hpp"

namespace tarnwick::content_rules {

// A regular expression that matches the text literally, written as the body of a JSON string.
std::string literal_pattern(std::string_view text);

// The rule list (a JSON array) for the application origin. Later rules win over earlier ones:
// block everything, then let through what may load, then block URLs with credentials again.
std::string navigation_rules(const url::Origin& app_origin);

}  // namespace tarnwick::content_rules
