// Any text as what a window's relay posts: nothing may crash, and the reader takes only the one
// form the relay writes, so any text it reads must come back byte for byte when its fields are
// written again in that form (nothing dropped, nothing read twice, the body never cut).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_target.hpp"
#include "platform/relayed_message.hpp"

using tarnwick::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = tarnwick::fuzz::as_text(data, size);
    const auto read = tarnwick::platform::read_relayed(text);
    if (!read) return 0;
    const auto& message = read->message;
    if (!message.invoke_key || !message.frame_url || !message.body) broken("a field read as missing");
    if (read->label.empty()) broken("a message read without its window");
    const std::string again = *message.invoke_key + "\n" + read->label + "\n" +
                              std::to_string(message.body_utf16_units) + "\n" + message.origin + "\n" +
                              *message.frame_url + "\n" + *message.body;
    if (again != text) broken("written again differently", again);
    return 0;
}
