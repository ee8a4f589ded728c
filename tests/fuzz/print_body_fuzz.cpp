// Any bytes as the body of the print command. Beyond not crashing: a body passes exactly when it
// is JSON for an object without members, so no page can name a printer, target or file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"
#include "windows/model/print_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tarnwick::fuzz::as_text(data, size);
    const auto value = tarnwick::json::parse_strict(input);
    if (!value) return 0;
    const bool accepted = static_cast<bool>(tarnwick::printing::empty(*value));
    const bool empty_object = value->is_object() && value->empty();
    if (accepted != empty_object) tarnwick::fuzz::broken("print body misjudged", input);
    return 0;
}
