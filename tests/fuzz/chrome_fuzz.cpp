// Any text through the "window_chrome" argument checks: nothing may crash, an accepted argument
// must fit the size bound and read as a request, and the request's own form must read back as
// the same request and pass the same checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"
#include "windows/model/chrome_request.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

constexpr std::string_view kOrigin = "https://app.example";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto value = json::parse_strict(text);
    if (!value) return 0;
    const std::string sender = std::string(kOrigin) + "/comms";
    const auto admitted = chrome::admit("main", sender, *value, kOrigin);
    const auto request = chrome::ChromeRequest::read(*value);
    if (admitted) {
        if (!request || request->action != *admitted) broken("admitted an argument the reader refuses");
        if (json::compact(*value).size() > chrome::kMaxArgumentBytes) broken("admitted an oversized argument");
    } else if (admitted.error() == chrome::kSchemaRejected && request) {
        broken("the reader accepts what the checks call a schema failure");
    }
    if (!request) return 0;
    const json::Value written = request->to_json();
    const auto again = chrome::ChromeRequest::read(written);
    if (!again || !(*again == *request)) broken("the request's own form does not read back");
    const auto reparsed = json::parse_strict(json::compact(written));
    if (!reparsed || !chrome::admit("main", sender, *reparsed, kOrigin)) broken("the request's own form is refused");
    return 0;
}
