// The HTTPS client of the updater, on libcurl.
#pragma once

#include <string>

#include "platform/http.hpp"

namespace tarnwick::platform::net {

class CurlHttpClient final : public HttpClient {
public:
    // user_agent names the updater; pinned_ca_pem, when not empty, replaces the system's
    // certificate authorities (test builds only, to reach a local feed).
    explicit CurlHttpClient(std::string user_agent, std::string pinned_ca_pem = {});

    Result<HttpResponse> get(const HttpRequest& request, const ChunkGuard& guard) override;

private:
    std::string user_agent_;
    std::string pinned_ca_pem_;
};

}  // namespace tarnwick::platform::net
