// Any bytes through the URL parser, alone and against a base. Beyond not crashing: whatever
// parses must serialise to text that parses again to the same serialisation, since the shell
// compares serialisations and hands them on to the web view.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.hpp"

namespace {

using tarnwick::url::Url;

void check_round_trip(const Url& url) {
    const auto again = tarnwick::url::parse(url.href());
    if (!again || again->href() != url.href()) {
        std::fprintf(stderr, "not idempotent: %s -> %s\n", url.href().c_str(),
                     again ? again->href().c_str() : again.error().c_str());
        std::abort();
    }
    // The getters are pieces of the serialisation.
    const std::string& href = url.href();
    bool pieces_fit = href.rfind(url.protocol(), 0) == 0;
    for (const std::string& piece : {url.host(), url.pathname(), url.search(), url.hash()}) {
        pieces_fit = pieces_fit && href.find(piece) != std::string::npos;
    }
    if (!pieces_fit || (url.has_credentials() && url.host_kind() == tarnwick::url::HostKind::none)) {
        std::fprintf(stderr, "getters disagree with %s\n", href.c_str());
        std::abort();
    }
    (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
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
