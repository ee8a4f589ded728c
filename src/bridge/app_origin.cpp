#include "bridge/app_origin.hpp"

namespace tarnwick::app_origin {

bool internal(const url::Url& url, std::string_view origin_text) {
    if (url.href().size() > kMaxUrlBytes || url.has_credentials()) return false;
    const auto origin = url::parse(origin_text);
    if (!origin) return false;
    // Opaque origins never equal one another, so only tuple origins can match here.
    return url.origin() == origin->origin();
}

bool internal(std::string_view url_text, std::string_view origin_text) {
    const auto parsed = url::parse(url_text);
    return parsed && internal(*parsed, origin_text);
}

}  // namespace tarnwick::app_origin
