#include "platform/net/curl_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "platform/system_library.hpp"

namespace tarnwick::platform::net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl, bound when the updater first asks for something: see system_library.hpp. The members
// drop the "curl_" prefix because curl.h makes the prefixed names of setopt and getinfo macros.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Loaded and initialised once, by whichever thread is first; null when libcurl is missing.
const Curl* curl() {
    static const Curl* const loaded = []() -> const Curl* {
        static SystemLibrary library("libcurl.so.4");
        static Curl bound;
        library.bind(bound.global_init, "curl_global_init");
        library.bind(bound.easy_init, "curl_easy_init");
        library.bind(bound.easy_setopt, "curl_easy_setopt");
        library.bind(bound.easy_perform, "curl_easy_perform");
        library.bind(bound.easy_getinfo, "curl_easy_getinfo");
        library.bind(bound.easy_cleanup, "curl_easy_cleanup");
        library.bind(bound.slist_append, "curl_slist_append");
        library.bind(bound.slist_free_all, "curl_slist_free_all");
        if (!library.result()) return nullptr;
        // Not thread-safe in libcurl, hence here, under the static's own once-only guard.
        if (bound.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &bound;
    }();
    return loaded;
}

struct Transfer {
    CURL* handle = nullptr;
    const ChunkGuard* guard = nullptr;
    std::vector<std::uint8_t> body;
    bool aborted = false;
    Clock::time_point last_byte = Clock::now();
    std::chrono::seconds stall{0};
};

std::optional<std::uint64_t> declared_length(CURL* handle) {
    curl_off_t length = -1;
    if (curl()->easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->last_byte = Clock::now();
    if (*transfer->guard && !(*transfer->guard)(length, declared_length(transfer->handle))) {
        transfer->aborted = true;
        return 0;  // anything but length makes libcurl stop with a write error
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    transfer->body.insert(transfer->body.end(), bytes, bytes + length);
    return length;
}

// libcurl calls this about once a second even while nothing arrives, which is what the stall
// timeout needs: a slow but steady archive goes on, a silent one ends.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
                curl_off_t /*ulnow*/) {
    const auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stall.count() > 0 && Clock::now() - transfer->last_byte > transfer->stall) return 1;
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl()->easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::string user_agent, std::string pinned_ca_pem)
    : user_agent_(std::move(user_agent)), pinned_ca_pem_(std::move(pinned_ca_pem)) {}

Result<HttpResponse> CurlHttpClient::get(const HttpRequest& request, const ChunkGuard& guard) {
    const Curl* const api = curl();
    if (api == nullptr) return fail("The HTTP client could not be created");
    std::unique_ptr<CURL, EasyDeleter> handle(api->easy_init());
    if (!handle) return fail("The HTTP client could not be created");
    CURL* easy = handle.get();
    Transfer transfer;
    transfer.handle = easy;
    transfer.guard = &guard;
    transfer.stall = request.stall_timeout;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        curl_slist* grown = api->slist_append(headers.get(), (name + ": " + value).c_str());
        if (grown == nullptr) return fail("The HTTP request could not be built");
        static_cast<void>(headers.release());
        headers.reset(grown);
    }

    bool set = api->easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    // HTTPS only, also for any redirect; redirects are not followed at all, so a 3xx answer is
    // just an unsuccessful status for the caller.
    set = set && api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str()) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count())) ==
                     CURLE_OK;
    set = set && api->easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count())) == CURLE_OK;
    // The proxy comes from the environment (https_proxy, no_proxy), libcurl's default, which is
    // how the desktop session hands its proxy settings to programs.
    if (!pinned_ca_pem_.empty()) {
        curl_blob blob{pinned_ca_pem_.data(), pinned_ca_pem_.size(), CURL_BLOB_NOCOPY};
        set = set && api->easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
        set = set && api->easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
    }
    if (!set) return fail("The HTTP request could not be built");

    const CURLcode code = api->easy_perform(easy);
    if (transfer.aborted) return fail("The transfer was stopped");
    if (code != CURLE_OK) return fail("The update host could not be reached");
    HttpResponse response;
    api->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace tarnwick::platform::net
