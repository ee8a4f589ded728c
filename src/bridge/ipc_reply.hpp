// The answer to a page call, on its way back: a script that hands the value to the page's
// callback, and runs only in the document that asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace tarnwick::platform_ipc {

inline constexpr std::string_view kInvalidJsonResponse = "Invalid native JSON response";

// The answer on its way back: the webview that received the call and the script to run there.
struct ReplyJob {
    invoke::WebViewHandle webview;
    std::string script;
};

// The reply script for an answer. The value goes to the success callback, or to the failure
// callback for a failure or a success that is not JSON; it runs only where the page's document
// nonce still equals the call's.
std::string reply(const invoke::Response& response, std::uint32_t callback, std::uint32_t error,
                  std::string_view nonce);

}  // namespace tarnwick::platform_ipc
