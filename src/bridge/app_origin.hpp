// Whether a URL belongs to the hosted application. Every page-bridge decision that needs this
// asks here, so the bridge has exactly one notion of "the application origin".
#pragma once

#include <cstddef>
#include <string_view>

#include "core/url.hpp"
#include "shell/config.hpp"

namespace tarnwick::app_origin {

// Longer serialisations are never treated as the application's.
inline constexpr std::size_t kMaxUrlBytes = 8192;

// True when the URL's origin equals the origin the text names (a "blob" URL by the URL written
// in it), the URL carries no user name or password and its serialisation is at most 8192 bytes.
// An origin text that does not parse admits nothing.
bool internal(const url::Url& url, std::string_view origin_text = config::kAppOrigin);

// The same for URL text; text that does not parse is not internal.
bool internal(std::string_view url_text, std::string_view origin_text = config::kAppOrigin);

}  // namespace tarnwick::app_origin
