// Any text through the release-document reader and the updater's reading of a feed answer. A
// release that reads must write back to a document that reads as the same release.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "updates/model/release.hpp"
#include "updates/model/semver.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    using namespace tarnwick::updates;
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const std::vector<std::string> keys = {"linux-x86_64-app", "linux-x86_64"};
    const auto answer = check_answer(200, text, keys, "0.3.4", "key");
    if (answer.kind == CheckAnswer::Kind::Found) {
        if (!answer.update) broken("a found release has no record");
        const ValidatedTrust trust{*url::parse("https://u.example.com/latest.json"), "key", {"https://u.example.com"}};
        (void)candidate_allowed(*answer.update, trust);
    }
    // The version reader on the raw text: a version compares equal to itself.
    if (const auto version = semver::parse(text); version && semver::compare(*version, *version) != 0) {
        broken("a version is not equal to itself");
    }
    const auto release = read_release(text, keys);
    if (!release) return 0;
    const auto again = read_release(write_release(*release), keys);
    if (!again) broken("the written release does not read back");
    if (!(*again == *release)) broken("the written release reads back as another");
    return 0;
}
