/*
 * Serves scripted answers keyed by exact URL, with the map, request log and chunk count under one
 * mutex so several threads may call get. get records the request, copies the answer out of the
 * lock, then delivers the body chunk by chunk through the caller's guard.
 */
#include "fake/fake_http.hpp"

#include <algorithm>

namespace tarnwick::fake {

void FakeHttpClient::answer(const std::string& url, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
}

Result<platform::HttpResponse> FakeHttpClient::get(const platform::HttpRequest& request,
                                                   const platform::ChunkGuard& guard) {
    FakeAnswer answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = answers_.find(request.url);
        // The request is already recorded, so a URL with no answer still shows in requests().
        if (found == answers_.end()) return fail("No route to the fake host");
        answer = found->second;
    }
    if (answer.error) return fail(*answer.error);
    platform::HttpResponse response;
    response.status = answer.status;
    const std::size_t total = answer.body.size();
    // Example: a 10-byte body with chunk_bytes 4 gives chunks of 4, 4 and 2; an empty body gives
    // none and the guard is never called.
    for (std::size_t at = 0; at < total; at += answer.chunk_bytes) {
        const std::size_t length = std::min(answer.chunk_bytes, total - at);
        {
            std::lock_guard lock(mutex_);
            // Counted before the guard is asked, so a chunk the guard refuses still counts as
            // delivered.
            ++chunks_;
        }
        if (guard && !guard(length, answer.declared_length)) return fail("The transfer was stopped");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.body.data()) + at;
        response.body.insert(response.body.end(), bytes, bytes + length);
    }
    return response;
}

std::vector<platform::HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpClient::chunks_delivered() const {
    std::lock_guard lock(mutex_);
    return chunks_;
}

}  // namespace tarnwick::fake
