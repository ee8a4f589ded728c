// Any text through the reader of the record of trees made beside an install. A name it gives is
// always one of the install's staging names (so the clean-up can never be sent elsewhere), and
// what it gives writes back to a record that reads as the same names.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.hpp"
#include "platform/linux/made_trees.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::platform::linux_desktop;
    const auto names = read_made(tarnwick::fuzz::as_text(data, size), "tarnwick");
    for (const auto& name : names) {
        if (!staging_name("tarnwick", name)) broken("a recorded name is not a staging name", name);
    }
    if (read_made(write_made(names), "tarnwick") != names) broken("the written record reads back as other names");
    return 0;
}
