#include "model/navigation.hpp"

#include "core/utf8.hpp"

#include <utility>

#include "foundation/config.hpp"
#include "platform/window.hpp"

namespace tarnwick::navigation {

namespace {

bool has_host(const url::Url& url) { return url.host_kind() != url::HostKind::none && !url.hostname().empty(); }

// The URL a blob URL was made from, written as its path; none when that does not parse.
std::optional<url::Url> inner_url(const url::Url& blob) {
    auto inner = url::parse(blob.pathname());
    if (!inner) return std::nullopt;
    return std::move(inner).value();
}

// A page's blob URL is its origin's serialisation and an id: never another blob URL, never
// credentials. One that names another blob or carries a user is made by nobody.
bool blob_made_by(const url::Url& blob, const config::AppOrigin& origin) {
    const auto inner = inner_url(blob);
    return inner && inner->scheme() != "blob" && classify(*inner, origin) == UrlClass::internal;
}

// Characters no file name keeps: controls (C0, DEL, C1) and the separators and wildcards that
// some file system gives a meaning to.
bool dropped_from_filename(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    switch (cp) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|':
            return true;
        default:
            return false;
    }
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, in any ASCII letter case.
bool reserved_device_name(std::u32string_view stem) {
    if (stem.size() != 3 && stem.size() != 4) return false;
    std::string upper;
    for (const char32_t cp : stem) {
        if (cp >= 0x80) return false;  // the names are ASCII; other letters are never folded onto them
        const auto c = static_cast<char>(cp);
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (upper.size() == 3) return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
    const std::string_view base = std::string_view(upper).substr(0, 3);
    return (base == "COM" || base == "LPT") && upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

UrlClass classify(const url::Url& url, std::string_view origin_text) {
    // An origin text that does not parse admits nothing, not even another site as external.
    if (!url::parse(origin_text)) return UrlClass::blocked;
    return classify(url, config::AppOrigin::of(origin_text));
}

UrlClass classify(const url::Url& url, const config::AppOrigin& origin) {
    if (url.href().size() > kMaxUrlBytes) return UrlClass::blocked;
    if (url.has_credentials()) return UrlClass::blocked;
    // A blob URL counts as the origin that made it, judged by the same rule everywhere.
    if (url.scheme() == "blob") return blob_made_by(url, origin) ? UrlClass::internal : UrlClass::blocked;
    // Origins, not texts: an explicit default port, an upper-case host or an IDNA host all
    // compare as the browser compares them.
    if (origin.same_origin(url)) return UrlClass::internal;
    if (url.scheme() == "https" && has_host(url)) return UrlClass::external;
    return UrlClass::blocked;
}

bool support_url(const url::Url& url) {
    if (url.has_credentials() || url.has_query()) return false;
    const std::string path = url.pathname();
    if (!path.empty() && path != "/" && path != "/index.html") return false;
    // A non-special scheme keeps its host as written, so only the exact lower-case name passes.
    return url.scheme() == kAssetScheme && url.hostname() == kAssetHost && !url.port_number();
}

bool download_url(const url::Url& url) { return download_url(url, config::app_origin()); }

bool download_url(const url::Url& url, std::string_view origin_text) {
    if (!url::parse(origin_text)) return false;
    return download_url(url, config::AppOrigin::of(origin_text));
}

bool download_url(const url::Url& url, const config::AppOrigin& origin) {
    // A blob is never external: classify answers internal for the application's own and blocked
    // for every other.
    return classify(url, origin) != UrlClass::blocked;
}

bool application_document(const std::optional<std::string>& url_text, const config::AppOrigin& origin) {
    if (!url_text) return false;
    const auto parsed = url::parse(*url_text);
    return parsed && classify(*parsed, origin) == UrlClass::internal;
}

bool asked_by_user_or_application(const platform::RequestSource& source, const config::AppOrigin& origin) {
    return source.user_gesture || application_document(source.referrer, origin);
}

bool auxiliary_url(const url::Url& url) { return auxiliary_url(url, config::app_origin()); }

bool auxiliary_url(const url::Url& url, std::string_view origin_text) {
    return auxiliary_url(url, config::AppOrigin::of(origin_text));
}

bool auxiliary_url(const url::Url& url, const config::AppOrigin& origin) {
    if (url.scheme() == "blob") return classify(url, origin) == UrlClass::internal;
    if (url.href().size() > kMaxUrlBytes || url.has_credentials()) return false;
    return url.scheme() == "about" && url.pathname() == "blank" && !url.has_query();
}

bool child_url(std::optional<std::string_view> url_text) {
    if (!url_text) return false;
    const auto parsed = url::parse(*url_text);
    return parsed && child_url(*parsed);
}

bool child_url(const url::Url& url) {
    if (url.has_credentials()) return false;
    const std::string& scheme = url.scheme();
    if (scheme == "https" || scheme == "http") return has_host(url);
    if (scheme == "about") {
        const std::string path = url.pathname();
        return path == "blank" || path == "srcdoc";
    }
    if (scheme == "data") return true;
    if (scheme == "blob") {
        const auto inner = inner_url(url);
        return inner && (inner->scheme() == "https" || inner->scheme() == "http");
    }
    return false;
}

std::string filename(std::string_view suggested) {
    std::u32string kept;
    for (std::size_t i = 0; i < suggested.size() && kept.size() < kMaxFilenameChars;) {
        const char32_t cp = utf8::next_scalar(suggested, i);
        if (!dropped_from_filename(cp)) kept.push_back(cp);
    }

    const auto trimmed = [](char32_t cp) { return cp == U' ' || cp == U'.'; };
    std::size_t begin = 0;
    std::size_t end = kept.size();
    while (begin < end && trimmed(kept[begin])) ++begin;
    while (end > begin && trimmed(kept[end - 1])) --end;
    if (begin == end) return std::string(kFallbackFilename);

    const std::u32string_view name = std::u32string_view(kept).substr(begin, end - begin);
    std::string out;
    if (reserved_device_name(name.substr(0, name.find(U'.')))) out = kReservedNamePrefix;
    for (const char32_t cp : name) utf8::append(out, cp);
    return out;
}

}  // namespace tarnwick::navigation

namespace tarnwick::config {

bool primary_document(const url::Url& url) { return primary_document(url, app_origin()); }

bool primary_document(const url::Url& url, std::string_view origin_text) {
    return primary_document(url, AppOrigin::of(origin_text));
}

bool primary_document(const url::Url& url, const AppOrigin& origin) {
    if (navigation::classify(url, origin) != navigation::UrlClass::internal) return false;
    const std::string path = url.pathname();
    constexpr std::string_view kDashboardBelow = "/dashboard/";
    return path == "/comms" || path == "/comms/" || path == "/dashboard" ||
           std::string_view(path).substr(0, kDashboardBelow.size()) == kDashboardBelow;
}

}  // namespace tarnwick::config
