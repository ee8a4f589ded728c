// Any bytes as the referrer the engine put on a download's, a navigation's or a new window's
// request, as the URL of a download or a new window, and as the amounts a download reports. Beyond not crashing:
// without the user's gesture a referrer lets a download start, or counts as the application's own document (whose links
// to other sites are offered to the browser), only when it parses to a URL of the application origin (or a blob it
// made), whatever its spelling; and the amounts always read as a short text that names its unit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/url.hpp"
#include "foundation/config.hpp"
#include "fuzz/fuzz_target.hpp"
#include "model/downloads_slot.hpp"
#include "model/navigation.hpp"

using tarnwick::fuzz::broken;
namespace downloads = tarnwick::downloads;
namespace navigation = tarnwick::navigation;

namespace {

bool names_its_unit(std::string_view text) {
    for (const std::string_view unit : {" bytes", " byte", " kB", " MB", " GB", " TB", " PB", " EB"}) {
        if (text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tarnwick::fuzz::as_text(data, size);
    const auto& origin = tarnwick::config::app_origin();
    const auto download = tarnwick::url::parse(std::string(tarnwick::config::kAppOrigin) + "/export.csv");
    if (!download) broken("the application URL does not parse");

    tarnwick::platform::DownloadSource source{std::string(input), false};
    const auto referrer = tarnwick::url::parse(input);
    const bool application = referrer && navigation::classify(*referrer, origin) == navigation::UrlClass::internal;
    // Whatever the spelling, the application's own is of its origin (a blob's: the origin that
    // made it), bounded and without credentials.
    if (application && (!origin.same_origin(*referrer) || referrer->has_credentials() ||
                        referrer->href().size() > navigation::kMaxUrlBytes)) {
        broken("a URL of another origin read as the application's", input);
    }
    if (downloads::started_by_user_or_application(*download, source, origin) && !application) {
        broken("a foreign referrer started a download", input);
    }
    if (navigation::application_document(source.referrer, origin) != application ||
        navigation::asked_by_user_or_application(source, origin) != application) {
        broken("a referrer read as the application's document, or not, against its origin", input);
    }
    if (referrer) {
        // The same URL as what is downloaded or opened: every predicate reads a blob as classify.
        const bool blob = referrer->scheme() == "blob";
        if (navigation::download_url(*referrer, origin) !=
                (navigation::classify(*referrer, origin) != navigation::UrlClass::blocked) ||
            (blob && navigation::auxiliary_url(*referrer, origin) != application)) {
            broken("a predicate read a URL against the classifier", input);
        }
        const tarnwick::platform::DownloadSource unknown{std::nullopt, false};
        if (downloads::started_by_user_or_application(*referrer, unknown, origin) != (blob && application)) {
            broken("a download without a referrer started, or a blob of the application did not", input);
        }
    }
    source.referrer.reset();
    if (downloads::started_by_user_or_application(*download, source, origin)) broken("no referrer started a download");
    source.user_gesture = true;
    if (!navigation::asked_by_user_or_application(source, origin)) broken("the user's gesture did not ask");

    if (size >= 16) {
        std::uint64_t received = 0;
        std::uint64_t expected = 0;
        std::memcpy(&received, data, 8);
        std::memcpy(&expected, data + 8, 8);
        const std::string text = downloads::size_text(received);
        if (text.size() > 12 || !names_its_unit(text)) broken("unreadable size", text);
        const std::string amount = downloads::amount_text(received, expected);
        if (amount.size() > 28 || amount.substr(0, text.size()) != text) broken("unreadable amount", amount);
    }
    return 0;
}
