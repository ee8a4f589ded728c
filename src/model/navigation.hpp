// What a URL is to the shell: the hosted application, another secure web address, or nothing
// the shell will load. Every navigation filter, the new-window and external-link policies, the
// download policy, the sub-frame filter and the page-load hooks ask here; none of them compares
// schemes or hosts on its own, so there is exactly one reading of "the application origin".
//
// Everything here is pure: no state, no locks, no platform calls; any thread may call it. URLs
// are values of url::parse, the same WHATWG reading the web view applies, and a "blob" URL's
// inner URL is read with that same parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url.hpp"
#include "foundation/config.hpp"

namespace tarnwick::platform {
struct RequestSource;  // platform/window.hpp
}  // namespace tarnwick::platform

namespace tarnwick::navigation {

enum class UrlClass : std::uint8_t {
    internal = 0,  // on the compiled application origin
    external = 1,  // any other https URL with a host
    blocked = 2,   // everything else
};

// Longer serialisations are blocked outright: nothing legitimate needs them, and they are how
// filters get fed input larger than they were tested with.
inline constexpr std::size_t kMaxUrlBytes = 8192;

// The built-in pages: our custom asset scheme, which the desktop backend registers as secure
// and serves only for this host.
inline constexpr std::string_view kAssetScheme = "tarnwick";
inline constexpr std::string_view kAssetHost = "localhost";
// The built-in pages exist only on that scheme: no http form of them is admitted anywhere, so
// no proxy or network answer can ever speak as the support page.

// At most this many characters (Unicode scalar values) of a suggested name are kept.
inline constexpr std::size_t kMaxFilenameChars = 120;
inline constexpr std::string_view kFallbackFilename = "Tarnwick-export";
// Put in front of names whose stem is a reserved device name (CON, NUL, COM1, ...), so a file
// saved here stays usable when it is copied to a system that reserves them.
inline constexpr std::string_view kReservedNamePrefix = "Tarnwick-";

// Internal when the URL's origin (a blob URL's by the URL written in it) is the application
// origin (config::AppOrigin::same_origin); external for any other https URL with a host; blocked
// for the rest, and always for a serialisation over kMaxUrlBytes, a URL with a user name or
// password, or an origin text that does not parse. Callers pass config::app_origin(); the text
// form reads the text with config::AppOrigin::of first.
UrlClass classify(const url::Url& url, const config::AppOrigin& origin);
UrlClass classify(const url::Url& url, std::string_view origin_text);

// True only for the built-in support page: no credentials, no query (a fragment is fine), path
// "", "/" or "/index.html", on kAssetScheme://kAssetHost with no port. A plain function of one URL, so it can be handed
// on as the support window's navigation filter.
bool support_url(const url::Url& url);

// Whether a download from this URL may proceed: any URL classify does not block (a blob URL,
// then, only when the application origin made it).
bool download_url(const url::Url& url);
bool download_url(const url::Url& url, std::string_view origin_text);
bool download_url(const url::Url& url, const config::AppOrigin& origin);

// Whether the URL may open, or be shown in, a generated-document window: "about:blank" (a
// fragment allowed, no query) or a blob URL classify finds internal; never with credentials or
// over kMaxUrlBytes.
bool auxiliary_url(const url::Url& url);
bool auxiliary_url(const url::Url& url, std::string_view origin_text);
bool auxiliary_url(const url::Url& url, const config::AppOrigin& origin);

// Whether the document with this URL text (a request's referrer) is the application's own: its
// URL is internal, a blob the application origin made included. None (a page that withheld its
// referrer), a text that does not parse and every other origin are not: a frame of another
// origin cannot give its requests a referrer of the application origin.
bool application_document(const std::optional<std::string>& url_text, const config::AppOrigin& origin);

// Whether the user or the application asked for a request (a navigation, a new window, a
// download): the user's own click or key, or a referrer that is the application's document.
// A frame of another origin that the user once clicked may go on asking long after the click;
// without a gesture it is not the user asking.
bool asked_by_user_or_application(const platform::RequestSource& source, const config::AppOrigin& origin);

// Whether a sub-frame of the main document may load the URL: http and https with a host,
// "about:blank", "about:srcdoc", "data", and blob URLs whose inner URL is http or https; never
// with credentials. No size bound: a frame may legitimately carry a long data URL. Takes the
// navigation's URL text, or nothing when the navigation carries no usable URL.
bool child_url(std::optional<std::string_view> url_text);
bool child_url(const url::Url& url);

// A suggested download name made safe to save: control characters and the nine characters
// " * / : < > ? \ | dropped, at most kMaxFilenameChars kept, spaces and dots trimmed from both
// ends, kFallbackFilename when nothing is left, kReservedNamePrefix in front of a reserved
// device name. Input is UTF-8; a byte sequence that is not reads as U+FFFD. Never empty.
std::string filename(std::string_view suggested);

}  // namespace tarnwick::navigation

namespace tarnwick::config {

// A document the hosted application shows as a whole workspace: on the compiled origin, with
// the path exactly "/comms", "/comms/" or "/dashboard", or anything below "/dashboard/". The
// path is compared as parsed, without query or fragment. The second form takes the origin text
// in place of the compiled one. Part of the configuration's route table, kept here because it
// reads the origin through classify and so needs this layer.
bool primary_document(const url::Url& url);
bool primary_document(const url::Url& url, const AppOrigin& origin);
bool primary_document(const url::Url& url, std::string_view origin_text);

}  // namespace tarnwick::config
