// Any text as "desktop-preferences.json": nothing may crash, and a document that reads must
// write back to the shell's compact form, which reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "menus/model/tray_preferences.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto value = tray::read_preferences(text);
    if (!value) return 0;
    const auto written = tray::write_preferences(*value);
    if (written.size() != (*value ? 20u : 21u)) broken("the compact form has the wrong length");
    const auto again = tray::read_preferences(written);
    if (!again || *again != *value) broken("the compact form does not read back");
    return 0;
}
