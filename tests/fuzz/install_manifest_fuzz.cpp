// Any text through the reader of an install directory's manifest. A manifest that reads lists
// only paths that stay inside the directory, and writes back to the text of the same list.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.hpp"
#include "platform/linux/install_manifest.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::platform::linux_desktop;
    const auto manifest = read_manifest(tarnwick::fuzz::as_text(data, size));
    if (!manifest) return 0;
    for (const auto& path : *manifest) {
        if (!listable(path)) broken("a listed path leaves the directory", path);
    }
    const auto again = read_manifest(write_manifest(*manifest));
    if (!again) broken("the written manifest does not read back");
    if (*again != *manifest) broken("the written manifest reads back as another list");
    return 0;
}
