// Any bytes as an os-release file or a kernel release: nothing may crash, and
// whatever reaches the operating-system text is short plain version text (letters, digits,
// "-", "." and "_" around the fixed words), because users paste that text into support requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "platform/os_text.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

void check_value(const std::optional<std::string>& value) {
    if (value && !platform::os_value_ok(*value)) broken("a value outside the rules was read");
}

// Only the fixed words' characters and those of values: no quotes, controls or other bytes.
void check_text(const std::string& text) {
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == ' ' || c == '(' || c == ')' || c == '/';
        if (!plain) broken("the text holds a character no value or fixed word has");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(tarnwick::fuzz::as_text(data, size));
    check_value(platform::os_release_value(text, "ID"));
    check_value(platform::os_release_value(text, "VERSION_ID"));
    const std::string_view half(text.data(), text.size() / 2);
    check_text(platform::linux_os_text(text, std::string(half)));
    return 0;
}
