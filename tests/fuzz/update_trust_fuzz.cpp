// Any text through the trust-document reader and the channel validation. A document that reads
// must write back to text that reads as the same document and is written again byte for byte
// the same; validation, whatever it says, must agree with itself on the written form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "updates/model/trust_document.hpp"

using tarnwick::fuzz::broken;

namespace {

std::string outcome(const tarnwick::Result<tarnwick::updates::ValidatedTrust>& result) {
    return result ? "ok " + result->feed.href() : result.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::updates;
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    // Also the one-character public-HTTPS rule on the raw text: it must never crash.
    (void)public_https(text);
    const auto file = read_trust_file(text);
    const auto validated = validate_trust(text, "io.example.desk", "pilot");
    if (!file) {
        if (validated) broken("an unreadable document validated");
        return 0;
    }
    const std::string written = write_trust_file(*file);
    const auto again = read_trust_file(written);
    if (!again) broken("the written document does not read back");
    if (!(*again == *file)) broken("the written document reads back as another");
    if (write_trust_file(*again) != written) broken("the written document is not stable");
    if (outcome(validate_trust(written, "io.example.desk", "pilot")) != outcome(validated)) {
        broken("validation differs between a document and its written form");
    }
    return 0;
}
