// Any bytes through the URL parser, alone and against a base. Beyond not crashing: whatever
// parses must serialise to text that parses again to the same serialisation, since the shell
// compares serialisations and hands them on to the web view.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

using tarnwick::url::Url;

void check_round_trip(const Url& url) {
    const auto again = tarnwick::url::parse(url.href());
    if (!again || again->href() != url.href()) {
        tarnwick::fuzz::broken("not idempotent", url.href() + " -> " + (again ? again->href() : again.error()));
    }
    // The getters are pieces of the serialisation.
    const std::string& href = url.href();
    bool pieces_fit = href.rfind(url.protocol(), 0) == 0;
    for (const std::string& piece : {url.host(), url.pathname(), url.search(), url.hash()}) {
        pieces_fit = pieces_fit && href.find(piece) != std::string::npos;
    }
    if (!pieces_fit || (url.has_credentials() && url.host_kind() == tarnwick::url::HostKind::none)) {
        tarnwick::fuzz::broken("getters disagree with", href);
    }
    (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tarnwick::fuzz::as_text(data, size);
    static const Url base = *tarnwick::url::parse("https://user:pw@example.com:8443/dir/file?q=1#frag");
    static const Url file_base = *tarnwick::url::parse("file:///C:/dir/file");
    static const Url opaque_base = *tarnwick::url::parse("sc:opaque?q");

    if (const auto url = tarnwick::url::parse(input)) check_round_trip(*url);
    // One base a run keeps runs cheap; the input's length picks which, so each gets a share.
    const Url* bases[] = {&base, &file_base, &opaque_base};
    if (const auto url = tarnwick::url::parse(input, bases[size % 3])) check_round_trip(*url);
    (void)tarnwick::url::domain_to_ascii(input);
    return 0;
}
