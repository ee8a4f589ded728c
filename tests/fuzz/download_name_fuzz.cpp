// Any bytes as the destination a download proposes (the server's file name) and as a
// staging-folder entry name. Beyond not crashing: the name offered in the save panel is never
// empty, never a path, always UTF-8, never a dot name, and bounded in length;
// a name that passes as staged keeps passing once its letters change case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "fuzz/fuzz_target.hpp"
#include "model/downloads_slot.hpp"
#include "model/navigation.hpp"
#include "platform/linux/download_files.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tarnwick::fuzz::as_text(data, size);

    const std::string name = tarnwick::downloads::suggested_name(input);
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        broken("unsafe suggested name", input);
    }
    if (!tarnwick::utf8::valid(name) || name == "." || name == "..") broken("unusable suggested name", input);
    // At most the kept characters, each at most four bytes, behind the reserved-name prefix.
    constexpr std::size_t kMaxBytes =
        tarnwick::navigation::kMaxFilenameChars * 4 + tarnwick::navigation::kReservedNamePrefix.size();
    if (name.size() > kMaxBytes) broken("suggested name too long", input);

    if (tarnwick::platform::download_files::staged_entry(input)) {
        std::string upper(input);
        std::size_t suffix = tarnwick::platform::download_files::kStagedExtension.size();
        const std::string_view partial = tarnwick::platform::download_files::kPartialSuffix;
        if (input.size() > partial.size() && input.substr(input.size() - partial.size()) == partial) {
            suffix += partial.size();
        }
        for (std::size_t i = 0; i + suffix < upper.size(); ++i) {
            char& c = upper[i];
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        }
        // The "urn:uuid:" prefix is lower case only; everything else is hexadecimal.
        if (input.substr(0, 9) != "urn:uuid:" && !tarnwick::platform::download_files::staged_entry(upper)) {
            broken("staged name depends on letter case", input);
        }
    }
    return 0;
}
