// Any text through the strict JSON reader, beside the JSON library's own reader: both must make
// the same choice on every text, except where the strict reader refuses on purpose (a repeated
// key, nesting of 128 levels or more, a NUL byte, a leading byte order mark), and a text both
// accept must read as the same value, number classes included.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

using tarnwick::fuzz::broken;
using tarnwick::json::Value;

// What the library's reader makes of the text, and whether the text repeats a key or nests
// too deep, which the library itself lets through.
struct Reference {
    bool parsed = false;
    bool repeats_a_key = false;
    bool too_deep = false;
    Value value;
};

Reference reference(std::string_view text) {
    Reference ref;
    std::vector<std::set<std::string>> keys;  // one set per open object
    std::size_t open = 0;                     // containers open, objects and arrays
    const Value::parser_callback_t watch = [&](int /*depth*/, nlohmann::json::parse_event_t event, Value& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start || event == E::array_start) {
            if (++open >= tarnwick::json::kMaxDepth) ref.too_deep = true;
            if (event == E::object_start) keys.emplace_back();
        } else if (event == E::object_end || event == E::array_end) {
            --open;
            if (event == E::object_end) keys.pop_back();
        } else if (event == E::key) {
            if (!keys.back().insert(parsed.get<std::string>()).second) ref.repeats_a_key = true;
        }
        return true;
    };
    ref.value = Value::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    ref.parsed = !ref.value.is_discarded();
    return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto strict = tarnwick::json::parse_strict(text);

    const bool refused_on_purpose = text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF");
    if (refused_on_purpose) {
        if (strict) broken("a text with a NUL byte or a leading byte order mark was read");
        return 0;
    }
    // The library's reader recurses without bound; past the strict reader's limit only the
    // strict reader is asked.
    const Reference ref = reference(text);
    if (ref.parsed && (ref.repeats_a_key || ref.too_deep)) {
        if (strict) broken("a repeated key or deep nesting was read");
        return 0;
    }
    if (static_cast<bool>(strict) != ref.parsed) broken("the strict reader and the library disagree on a text");
    if (strict && tarnwick::json::compact(*strict) != tarnwick::json::compact(ref.value)) {
        broken("the strict reader and the library read different values");
    }
    return 0;
}
