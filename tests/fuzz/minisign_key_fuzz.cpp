// Any text through the minisign public-key reader, raw and as the Base64 text the trust
// document carries. A key that reads must write back to a file that reads as the same key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "fuzz/fuzz_target.hpp"
#include "updates/model/minisign.hpp"
#include "updates/model/trust_document.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    (void)updates::valid_key_text(text);
    if (const auto decoded = base64::decode(text)) {
        if (base64::encode(decoded->data(), decoded->size()) != text) broken("Base64 is not canonical");
    }
    const auto key = minisign::read_public_key(text);
    if (!key) return 0;
    const std::string written = minisign::write_public_key(*key);
    const auto again = minisign::read_public_key(written);
    if (!again) broken("the written key does not read back");
    if (!(*again == *key)) broken("the written key reads back as another");
    if (minisign::write_public_key(*again) != written) broken("the written key is not stable");
    return 0;
}
