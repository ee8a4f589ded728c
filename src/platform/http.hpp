// Plain HTTPS GET requests for the updater. The shell gives each request its own limits and
// judges every received chunk itself, so an oversized or no longer wanted transfer stops at the
// chunk that shows it, not after the whole body has arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform {

struct HttpRequest {
    std::string url;                                           // must be https
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Accept", "application/json"}
    std::chrono::seconds total_timeout{0};                     // whole request, connect to last byte; 0: none
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_timeout{0};  // no body byte for this long ends it; 0: none
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // bytes, so an archive is held once, as the shell keeps it
};

// Asked for every chunk before it is kept, with its length and the response's declared
// Content-Length (when the header is present and a number). False aborts the request.
using ChunkGuard = std::function<bool(std::size_t length, std::optional<std::uint64_t> declared_length)>;

// Every implementation: HTTPS only, TLS verified, redirects never followed (a redirect answer is
// returned as it is, with its status), the system's proxy settings honoured. Any status is a
// response; an error is a request that did not complete (no connection, TLS failure, timeout,
// abort by the guard). Callable from any thread; blocks until the request ends.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> get(const HttpRequest& request, const ChunkGuard& guard) = 0;
};

}  // namespace tarnwick::platform
