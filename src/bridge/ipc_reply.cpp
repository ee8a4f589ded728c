/*
 * Builds the script that delivers one page call's answer: it picks the callback id and the JSON
 * value from the response, then wraps a call to the page's callback runner in a check of the
 * document nonce, so only the document that sent the call receives the answer.
 */
#include "bridge/ipc_reply.hpp"

#include "bridge/page_scripts.hpp"
#include "core/json.hpp"

namespace tarnwick::platform_ipc {

std::string reply(const invoke::Response& response, std::uint32_t callback, std::uint32_t error,
                  std::string_view nonce) {
    // The id starts as the failure callback; only a JSON response whose body parses strictly
    // switches it to the success callback, so an unparsable body reaches the failure callback with
    // kInvalidJsonResponse.
    std::uint32_t id = error;
    json::Value value;
    switch (response.kind) {
        case invoke::Response::Kind::json:
            if (auto parsed = json::parse_strict(response.body); parsed) {
                id = callback;
                value = std::move(*parsed);
            } else {
                value = std::string(kInvalidJsonResponse);
            }
            break;
        case invoke::Response::Kind::failure:
            value = response.error;
            break;
    }
    std::string script = "if (window.";
    script += page_scripts::kInternals;
    script += "?.";
    script += page_scripts::kDocumentNonce;
    script += " === ";
    script += page_scripts::literal(nonce);
    script += ") window.";
    script += page_scripts::kInternals;
    script += '.';
    script += page_scripts::kRunCallback;
    script += '(';
    script += std::to_string(id);
    script += ", JSON.parse(";
    // The value goes in as a quoted string for JSON.parse, not spliced in as script text.
    script += page_scripts::literal(json::compact(value));
    script += "))";
    return script;
}

}  // namespace tarnwick::platform_ipc
