// A scripted HTTP client: answers per URL, delivers bodies in chunks through the caller's
// guard exactly as a real client would, and records every request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.hpp"

namespace tarnwick::fake {

struct FakeAnswer {
    long status = 200;
    std::string body;
    std::optional<std::uint64_t> declared_length;  // Content-Length as sent
    std::size_t chunk_bytes = 65536;
    std::optional<std::string> error;  // the request fails instead (no connection, timeout)
};

class FakeHttpClient final : public platform::HttpClient {
public:
    void answer(const std::string& url, FakeAnswer answer);

    Result<platform::HttpResponse> get(const platform::HttpRequest& request,
                                       const platform::ChunkGuard& guard) override;

    std::vector<platform::HttpRequest> requests() const;
    std::size_t chunks_delivered() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, FakeAnswer> answers_;
    std::vector<platform::HttpRequest> requests_;
    std::size_t chunks_ = 0;
};

}  // namespace tarnwick::fake
