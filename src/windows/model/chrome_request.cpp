/*
 * Reads and admits the page's "window_chrome" requests, keeps the overlay flag, and works out
 * where the title-bar buttons go under the overlay. admit runs its checks in a fixed order (window
 * label, sender URL, origin, argument size, schema), and the first one that fails supplies the
 * rejection text. One action table serves both name lookups, so reading and writing stay in step.
 */
#include "windows/model/chrome_request.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/json_sole.hpp"
#include "core/url.hpp"
#include "platform/window.hpp"

namespace tarnwick::chrome {

namespace {

// by_name and name both walk this table, so an action added here can be read and written at once.
constexpr std::array<std::pair<std::string_view, ChromeAction>, 4> kActions{{
    {"drag", ChromeAction::drag},
    {"zoom", ChromeAction::zoom},
    {"overlay", ChromeAction::overlay},
    {"standard", ChromeAction::standard},
}};

// Exact, case-sensitive match: "Zoom" is not an action.
std::optional<ChromeAction> by_name(std::string_view text) {
    for (const auto& [action_name, action] : kActions) {
        if (action_name == text) return action;
    }
    return std::nullopt;
}

// The compact length, or none when the value cannot be written as JSON (text that is not UTF-8).
std::optional<std::size_t> compact_length(const json::Value& value) {
    try {
        // An indent of -1 gives the compact form, so the size counts no white space. The strict
        // handler throws on invalid UTF-8 instead of replacing it.
        return value.dump(-1, ' ', false, json::Value::error_handler_t::strict).size();
    } catch (const json::Value::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view name(ChromeAction action) {
    for (const auto& [action_name, known] : kActions) {
        if (known == action) return action_name;
    }
    // Only an enumerator missing from kActions gets the empty view.
    return {};
}

Result<ChromeAction> read_action(const json::Value& value) {
    std::optional<ChromeAction> action;
    if (value.is_string()) {
        action = by_name(value.get_ref<const std::string&>());
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        action = by_name(value.begin().key());
    }
    if (!action) return fail(std::string(kSchemaRejected));
    return *action;
}

Result<ChromeRequest> ChromeRequest::read(const json::Value& value) {
    const json::Value* action = json::sole_value(value, "action");
    // A null from json::sole_value means no usable "action" value, which is a schema rejection.
    if (action == nullptr) return fail(std::string(kSchemaRejected));
    auto read = read_action(*action);
    if (!read) return fail(read.error());
    return ChromeRequest{*read};
}

json::Value ChromeRequest::to_json() const { return json::Value{{"action", std::string(name(action))}}; }

Result<ChromeAction> admit(std::string_view label, const std::optional<std::string>& sender_url,
                           const json::Value& argument, std::string_view app_origin) {
    // The label is checked first, so a document window is restricted before its URL is even read.
    if (label != platform::kMainWindowLabel) return fail(std::string(kRestricted));
    // An empty sender URL is treated the same as one that could not be read.
    if (!sender_url || sender_url->empty()) return fail(std::string(kSenderUrlUnavailable));
    const auto parsed = url::parse(*sender_url);
    if (!parsed) return fail(std::string(kSenderUrlUnavailable));
    // The serialized origin must equal app_origin exactly as a string.
    if (parsed->origin().serialize() != app_origin) return fail(std::string(kRestricted));
    const auto length = compact_length(argument);
    // The size is checked before the schema, so an oversized payload reports kTooLarge even when
    // it is malformed. {"action":"standard"} takes 21 bytes, well under 128.
    if (!length || *length > kMaxArgumentBytes) return fail(std::string(kTooLarge));
    auto request = ChromeRequest::read(argument);
    if (!request) return fail(request.error());
    return request->action;
}

// The lock covers only the exchange, so the window work is left to the caller. On a poisoned lock
// nothing is stored.
std::optional<OverlaySwitch> swap_overlay(GuardedMutex<bool>& overlay, bool on) {
    bool old = false;
    {
        auto flag = overlay.lock();
        if (flag.poisoned()) return std::nullopt;
        old = std::exchange(*flag, on);
    }
    if (old == on) return std::nullopt;
    // Switching on from off gives {true, "", true}. Switching off from on gives {false,
    // "Tarnwick", false}.
    return OverlaySwitch{on, on ? std::string() : std::string(kStandardTitle), on};
}

bool overlay_on(GuardedMutex<bool>& overlay) {
    auto flag = overlay.lock();
    // ok() is checked first, so a poisoned flag never dereferences.
    return flag.ok() && *flag;
}

ButtonPlacement place_buttons(double spacing, double close_height) {
    ButtonPlacement placement;
    placement.close_x = kCloseInset;
    placement.minimize_x = kCloseInset + spacing;
    // For spacing 20 and close height 14, the buttons sit at x 18, 38 and 58, with y = round(16) =
    // 16. A close height of 13 gives 16.5, which rounds to 17.
    placement.zoom_x = kCloseInset + 2 * spacing;
    // std::round takes halves away from zero.
    placement.y = std::round((kBandHeight - close_height) * 0.5);
    return placement;
}

// The y axis points up, so the band sits at the top: a window 800 high gives 754.
double band_origin_y(double window_height) { return window_height - kBandHeight; }

}  // namespace tarnwick::chrome
