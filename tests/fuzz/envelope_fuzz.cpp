// Any text as a page message through the envelope reader and the gate: nothing may crash; an
// envelope that reads must read back the same after being written again; an admitted call must
// carry a well-formed nonce and come from an envelope whose headers are all valid; and the reply script for anything a
// page could send must never hold a raw line or paragraph separator.
//
// The first input byte chooses the sender (frame, window label, origin); the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ipc_gate.hpp"
#include "bridge/ipc_reply.hpp"
#include "bridge/page_scripts.hpp"
#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

// The relay's key beside every body; flag 0x80 leaves it out.
constexpr std::string_view kKey = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kOrigin = "https://app.example.test";

json::Value written(const platform_ipc::Envelope& envelope) {
    json::Value value = {
        {"cmd", envelope.cmd},
        {"callback", envelope.callback},
        {"error", envelope.error},
        {"payload", envelope.payload},
        {"transportNonce", envelope.transport_nonce},
    };
    if (envelope.options) {
        json::Value headers = json::Value::object();
        for (const auto& [name, header] : envelope.options->headers) headers[name] = header;
        value["options"] = {{"headers", headers}};
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string body(tarnwick::fuzz::as_text(data + 1, size - 1));

    const auto envelope = platform_ipc::Envelope::read(body);
    if (envelope) {
        if (body.find('\0') != std::string::npos) broken("a body holding a NUL byte read as an envelope");
        const auto again = platform_ipc::Envelope::read(json::compact(written(*envelope)));
        if (!again) broken("a read envelope does not read back");
        if (again->cmd != envelope->cmd || again->callback != envelope->callback || again->error != envelope->error ||
            again->payload != envelope->payload || again->transport_nonce != envelope->transport_nonce) {
            broken("a read envelope reads back different");
        }
        const std::string script = platform_ipc::reply(invoke::Response::failure(envelope->cmd), envelope->callback,
                                                       envelope->error, envelope->transport_nonce);
        if (script.find("\xE2\x80\xA8") != std::string::npos || script.find("\xE2\x80\xA9") != std::string::npos) {
            broken("a reply script holds a raw separator");
        }
    }

    static const char* const kLabels[] = {"main", "aux-1", "support", "other"};
    int view = 0;
    platform::PageMessage message;
    message.main_frame = (flags & 0x01) == 0;
    const bool asset = (flags & 0x06) == 0x06;
    const bool port = (flags & 0x08) != 0;
    message.origin = asset  ? "tarnwick://localhost"
                     : port ? "https://app.example.test:443"
                            : "https://app.example.test";
    message.body = body;
    message.body_utf16_units = body.size();
    message.frame_url = (flags & 0x40) != 0 ? std::string("tarnwick://localhost/index.html")
                                            : std::string("https://app.example.test/dashboard");
    if ((flags & 0x80) == 0) message.invoke_key = std::string(kKey);
    const char* label = kLabels[(flags >> 4) & 0x03];

    static const config::AppOrigin app_origin = config::AppOrigin::of(kOrigin);
    const auto job = platform_ipc::judge(&view, label, &view, message, kKey, app_origin);
    if (job) {
        if (!envelope) broken("the gate admitted what the reader refuses");
        if (!message.invoke_key) broken("admitted without the key beside the body");
        if (!platform_ipc::well_formed_nonce(job->nonce)) broken("admitted with a malformed nonce");
        if (job->label != label) broken("admitted under another label");
        if (envelope && envelope->options) {
            for (const auto& [name, value] : envelope->options->headers) {
                if (!platform_ipc::valid_header_name(name) || !platform_ipc::valid_header_value(value)) {
                    broken("admitted with an invalid header");
                }
            }
        }
    }
    return 0;
}
