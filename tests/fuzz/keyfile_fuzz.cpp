// Any bytes through the preferences key-file reader: nothing may crash; a file that reads must
// write a text that reads back as the same file and is written again byte for byte the same;
// setting the call-notification switch must keep every other entry and read back as set; and
// the switch reads as on only from a file that reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/keyfile.hpp"
#include "fuzz/fuzz_target.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

constexpr std::string_view kKey = "TarnwickCommsIncomingNotifications";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto file = keyfile::read(text);
    const bool on = keyfile::read_bool(text, keyfile::kGroup, kKey);
    if (!file) {
        if (on) broken("a refused file reads as on");
        return 0;
    }
    const std::string written = keyfile::write(*file);
    // The writer ends every line and parts groups with a blank line, so a file at the very
    // limit may write a few bytes over it.
    if (written.size() > keyfile::kMaxBytes) return 0;
    const auto again = keyfile::read(written);
    if (!again || !(*again == *file)) broken("a written file does not read back the same");
    if (keyfile::write(*again) != written) broken("writing is not stable");

    auto changed = *file;
    changed.set(keyfile::kGroup, kKey, on ? "false" : "true");
    const std::string flipped = keyfile::write(changed);
    if (flipped.size() <= keyfile::kMaxBytes - 64) {
        if (keyfile::read_bool(flipped, keyfile::kGroup, kKey) == on) broken("setting the switch did not stick");
        const auto reread = keyfile::read(flipped);
        if (!reread) broken("setting the switch made the file unreadable");
        for (const auto& group : file->groups) {
            for (const auto& [key, value] : group.entries) {
                if (group.name == keyfile::kGroup && key == kKey) continue;
                if (reread->get(group.name, key) != value) broken("setting the switch lost another entry");
            }
        }
    }
    return 0;
}
