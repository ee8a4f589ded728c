// Any text as the support command's argument: nothing may crash; a refusal is always the one
// fixed argument error (the page's own text is never repeated back); and an action that reads
// is named by a name that reads back, in both argument forms, as the same action.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"
#include "support/support_action.hpp"

using tarnwick::fuzz::broken;

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto value = json::parse_strict(text);
    if (!value) return 0;
    const auto action = support::read_action(*value);
    if (!action) {
        if (action.error() != support::invalid_action_error()) broken("a refusal with another text");
        return 0;
    }
    const std::string name(support::name(*action));
    json::Value as_text = json::Value::object();
    as_text["action"] = name;
    json::Value as_object = json::Value::object();
    as_object["action"] = json::Value::object();
    as_object["action"][name] = nullptr;
    const auto again = support::read_action(*json::parse_strict(json::compact(as_text)));
    const auto again_object = support::read_action(*json::parse_strict(json::compact(as_object)));
    if (!again || *again != *action) broken("the name does not read back as the same action");
    if (!again_object || *again_object != *action) broken("the object form does not read back as the same action");
    return 0;
}
