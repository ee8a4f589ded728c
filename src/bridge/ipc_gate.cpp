#include "bridge/ipc_gate.hpp"

#include <sodium.h>

#include <array>

#include "core/thread.hpp"
#include "foundation/app.hpp"
#include "model/navigation.hpp"

namespace tarnwick::platform_ipc {

namespace {

// A string of at most 8192 UTF-16 units is at most three UTF-8 bytes per unit.
constexpr std::size_t kMaxBodyBytes = 3 * kMaxBodyUnits;

// The channel's URL bound is the classifier's: a longer URL is blocked everywhere in the shell.
constexpr std::size_t kMaxFrameUrlBytes = platform::kMaxMessageUrlBytes;
static_assert(kMaxFrameUrlBytes == navigation::kMaxUrlBytes);

// The built-in pages' origin: our custom scheme only, so no network host can pass for the
// support page.
bool on_asset_origin(std::string_view origin_text) {
    const auto origin = url::parse(origin_text);
    // A non-special scheme keeps its host as written: only the exact lower-case name passes.
    return origin && origin->scheme() == navigation::kAssetScheme && origin->hostname() == navigation::kAssetHost &&
           !origin->port_number();
}

// A document sends every call of its life from the same URL, so the last one read is kept: the
// URL parser is the dearest step of an admitted call after the envelope. The parse is a pure
// function of the text, so the kept answer is the one a fresh parse would give. The gate runs
// where its webview's messages arrive, one thread per gate, hence one entry per thread.
const std::optional<url::Url>& frame_url_of(const std::string& text) {
    thread_local std::string last_text;
    thread_local std::optional<url::Url> last;
    thread_local bool read = false;
    if (!read || text != last_text) {
        auto parsed = url::parse(text);
        last = parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt;
        last_text = text;
        read = true;
    }
    return last;
}

bool same_key(std::string_view given, std::string_view key) {
    if (given.size() != key.size()) return false;
    // Constant time, so the key cannot be learnt a byte at a time from how fast calls drop.
    return given.empty() || sodium_memcmp(given.data(), key.data(), key.size()) == 0;
}

}  // namespace

const std::string& invoke_key() {
    static const std::string key = [] {
        if (sodium_init() < 0) fatal("The system random source is unavailable.");
        std::array<unsigned char, 32> bytes{};
        randombytes_buf(bytes.data(), bytes.size());
        constexpr std::string_view kDigits = "0123456789abcdef";
        std::string hex;
        hex.reserve(2 * bytes.size());
        for (const unsigned char byte : bytes) {
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0x0F];
        }
        sodium_memzero(bytes.data(), bytes.size());
        return hex;
    }();
    return key;
}

std::optional<DispatchJob> judge(const void* gate_webview, std::string_view label, const void* message_webview,
                                 const platform::PageMessage& message, std::string_view invoke_key,
                                 const config::AppOrigin& app_origin) {
    // Cheapest first: who sent it, then from where, then the body.
    if (message_webview == nullptr || message_webview != gate_webview || !message.main_frame) return std::nullopt;

    if (label == platform::kMainWindowLabel || label.starts_with(platform::kDocumentWindowLabelPrefix)) {
        if (!app_origin.same_origin(std::string_view(message.origin))) return std::nullopt;
    } else if (label == platform::kSupportWindowLabel) {
        if (!on_asset_origin(message.origin)) return std::nullopt;
    } else {
        return std::nullopt;
    }

    if (!message.body || message.body_utf16_units > kMaxBodyUnits || message.body->size() > kMaxBodyBytes) {
        return std::nullopt;
    }
    // Every refusal is the same silent drop, so the order only sets what a drop costs: the
    // key and the URL's bound before the body is read, the reading being most of the price.
    if (!message.invoke_key || !same_key(*message.invoke_key, invoke_key)) return std::nullopt;
    // Bounded before the parser sees it: no URL that long is one the shell would ever load.
    if (!message.frame_url || message.frame_url->size() > kMaxFrameUrlBytes) return std::nullopt;

    auto envelope = Envelope::read(*message.body);
    if (!envelope || !well_formed_nonce(envelope->transport_nonce)) return std::nullopt;
    const auto& frame_url = frame_url_of(*message.frame_url);
    if (!frame_url) return std::nullopt;

    std::string nonce = std::move(envelope->transport_nonce);
    auto built = request(std::move(*envelope), *frame_url, invoke_key);
    if (!built) return std::nullopt;
    return DispatchJob{std::move(*built), std::string(label), std::move(nonce)};
}

Result<void> install(App& app, platform::WebView& webview, std::string label) {
    if (!app.on_main_thread()) return fail(std::string(kMainThreadRequired));
    const void* served = webview.identity();
    // The key goes to the channel's relay, which adds it beside every body it carries; the page
    // world never holds it.
    return webview.set_message_handler(
        [&app, served, label = std::move(label)](platform::WebView& sender, const platform::PageMessage& message) {
            auto job = judge(served, label, sender.identity(), message, invoke_key(), config::app_origin());
            if (job) defer(app, std::move(*job));
        },
        invoke_key());
}

}  // namespace tarnwick::platform_ipc
