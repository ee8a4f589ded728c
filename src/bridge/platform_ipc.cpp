#include "bridge/platform_ipc.hpp"

#include "model/navigation.hpp"

#include <sodium.h>

#include <array>
#include <map>

#include "bridge/page_scripts.hpp"
#include "core/thread.hpp"
#include "foundation/app.hpp"

namespace tarnwick::platform_ipc {

namespace {

constexpr std::string_view kNotEnvelope = "The page message is not an envelope.";
constexpr std::string_view kBadOptions = "The envelope options are malformed.";

// A string of at most 8192 UTF-16 units is at most three UTF-8 bytes per unit.
constexpr std::size_t kMaxBodyBytes = 3 * kMaxBodyUnits;

// The channel's URL bound is the classifier's: a longer URL is blocked everywhere in the shell.
constexpr std::size_t kMaxFrameUrlBytes = platform::kMaxMessageUrlBytes;
static_assert(kMaxFrameUrlBytes == navigation::kMaxUrlBytes);

std::optional<std::uint32_t> callback_id(const json::Value& value) {
    // The strict reader keeps number classes apart: 1.5, -1 and 1e0 never arrive as unsigned.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto id = value.get<std::uint64_t>();
    if (id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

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

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_token(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// ---- The envelope ---------------------------------------------------------------------------

Result<Options> Options::read(const json::Value& value) {
    if (!value.is_object()) return fail(std::string(kBadOptions));
    Options options;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const json::Value& entry = it.value();
        if (it.key() == "headers") {
            if (!entry.is_object()) return fail(std::string(kBadOptions));
            for (auto header = entry.begin(); header != entry.end(); ++header) {
                if (!header.value().is_string()) return fail(std::string(kBadOptions));
                options.headers.emplace_back(header.key(), header.value().get<std::string>());
            }
        } else if (it.key() == "customProtocolIpcBlocked") {
            if (!entry.is_boolean()) return fail(std::string(kBadOptions));
            options.custom_protocol_ipc_blocked = entry.get<bool>();
        } else {
            return fail(std::string(kBadOptions));
        }
    }
    return options;
}

Result<Envelope> Envelope::read(std::string_view text) {
    // The strict reader refuses a repeated key at any depth and nesting of 128 levels or more.
    auto parsed = json::parse_strict(text);
    if (!parsed) return fail(std::string(kNotEnvelope));
    json::Value& value = *parsed;
    if (!value.is_object()) return fail(std::string(kNotEnvelope));

    Envelope envelope;
    bool cmd = false, callback = false, error = false, payload = false, nonce = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& name = it.key();
        json::Value& entry = it.value();
        if (name == "cmd" && entry.is_string()) {
            envelope.cmd = std::move(entry.get_ref<std::string&>());
            cmd = true;
        } else if (name == "callback" && callback_id(entry)) {
            envelope.callback = *callback_id(entry);
            callback = true;
        } else if (name == "error" && callback_id(entry)) {
            envelope.error = *callback_id(entry);
            error = true;
        } else if (name == "payload") {
            envelope.payload = std::move(entry);
            payload = true;
        } else if (name == "options" && (entry.is_null() || entry.is_object())) {
            if (entry.is_object()) {
                auto options = Options::read(entry);
                if (!options) return fail(std::string(kNotEnvelope));
                envelope.options = std::move(*options);
            }
        } else if (name == "transportNonce" && entry.is_string()) {
            envelope.transport_nonce = std::move(entry.get_ref<std::string&>());
            nonce = true;
        } else {
            // An unknown key, or a known one holding the wrong type.
            return fail(std::string(kNotEnvelope));
        }
    }
    if (!(cmd && callback && error && payload && nonce)) return fail(std::string(kNotEnvelope));
    return envelope;
}

// ---- The gate -------------------------------------------------------------------------------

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

bool well_formed_nonce(std::string_view nonce) {
    if (nonce.size() != kNonceDigits) return false;
    for (const char c : nonce) {
        if (!is_hex(c)) return false;
    }
    return true;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (!is_token(c)) return false;
    }
    return true;
}

bool valid_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != 0x09) || byte == 0x7F) return false;
    }
    return true;
}

std::optional<invoke::Request> request(Envelope envelope, const url::Url& frame_url, std::string_view invoke_key) {
    std::map<std::string, std::string> headers;
    if (envelope.options) {
        for (const auto& [name, value] : envelope.options->headers) {
            if (!valid_header_name(name) || !valid_header_value(value)) return std::nullopt;
            headers.insert_or_assign(lower(name), value);
        }
    }
    return invoke::Request{std::move(envelope.cmd),
                           envelope.callback,
                           envelope.error,
                           frame_url,
                           invoke::Body{std::move(envelope.payload)},
                           std::move(headers),
                           std::string(invoke_key)};
}

std::optional<DispatchJob> judge(const void* gate_webview, std::string_view label, const void* message_webview,
                                 const platform::PageMessage& message, std::string_view invoke_key,
                                 const config::AppOrigin& app_origin) {
    // Cheapest first: who sent it, then from where, then the body.
    if (message_webview == nullptr || message_webview != gate_webview || !message.main_frame) return std::nullopt;

    if (label == "main" || label.substr(0, 4) == "aux-") {
        if (!app_origin.same_origin(std::string_view(message.origin))) return std::nullopt;
    } else if (label == "support") {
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

// ---- The queue ------------------------------------------------------------------------------

IpcJobs::IpcJobs(invoke::CommandHandler handler) : channel_(std::make_shared<Channel>()), handler_(std::move(handler)) {
    spawn_detached(ThreadOptions{"", 0, "unable to create the page-call worker thread"},
                   [channel = channel_]() { work(channel); });
}

IpcJobs::~IpcJobs() {
    // The worker may be waiting on a main-thread step that will never run at exit; it is not
    // joined. It owns the channel, so closing is all it needs to end after its current job.
    std::lock_guard<std::mutex> guard(channel_->mutex);
    channel_->closed = true;
    channel_->jobs.clear();
    channel_->ready.notify_all();
}

bool IpcJobs::admit(Job job) {
    {
        std::lock_guard<std::mutex> guard(channel_->mutex);
        if (channel_->closed || channel_->jobs.size() >= kSlots) return false;
        channel_->jobs.push_back(std::move(job));
    }
    // Woken once the lock is free, or the worker wakes only to wait for it.
    channel_->ready.notify_one();
    return true;
}

void IpcJobs::work(const std::shared_ptr<Channel>& channel) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(channel->mutex);
            channel->ready.wait(lock, [&] { return channel->closed || !channel->jobs.empty(); });
            if (channel->closed) return;
            job = std::move(channel->jobs.front());
            channel->jobs.pop_front();
        }
        job();
    }
}

void Completion::Slot::set() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    changed.notify_all();
}

void Completion::Slot::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return done; });
}

void Completion::signal() noexcept {
    if (slot_) {
        slot_->set();
        slot_.reset();
    }
}

namespace {

template <class Payload, class Step>
void queue(App& app, IpcJobs& jobs, Payload payload, Step step) {
    const Instant deadline = app.now() + kHopDeadline;
    App* handle = &app;
    // Shared so the closures stay copyable; the main-thread step takes the payload once.
    auto held = std::make_shared<Payload>(std::move(payload));
    (void)jobs.admit([handle, deadline, held, step]() {
        worker_step(*handle, deadline, [handle, deadline, held, step](Completion done) {
            step(*handle, deadline, std::move(*held), std::move(done));
        });
    });
}

}  // namespace

void defer(App& app, DispatchJob job) {
    auto* jobs = app.registry().try_state<IpcJobs>();
    if (jobs == nullptr) return;
    queue(app, *jobs, std::move(job),
          [handler = jobs->command_handler()](App& a, Instant deadline, DispatchJob j, Completion done) {
              dispatch_step(a, deadline, std::move(j), handler, std::move(done));
          });
}

void defer(App& app, ReplyJob job) {
    auto* jobs = app.registry().try_state<IpcJobs>();
    if (jobs == nullptr) return;
    queue(app, *jobs, std::move(job),
          [](App& a, Instant deadline, ReplyJob j, Completion done) { reply_step(a, deadline, j, std::move(done)); });
}

void worker_step(App& app, Instant deadline, MainStep step) {
    // At exactly the deadline the hop is still on time.
    if (app.now() > deadline) return;
    auto slot = std::make_shared<Completion::Slot>();
    // Held by the posted closure: when the loop drops the closure unrun, this signals.
    auto completion = std::make_shared<Completion>(slot);
    const bool posted = app.desktop().post(
        [completion = std::move(completion), step = std::move(step)]() { step(std::move(*completion)); });
    if (!posted) return;
    slot->wait();
}

void dispatch_step(App& app, Instant deadline, DispatchJob job, const invoke::CommandHandler& handler,
                   Completion done) {
    if (app.now() > deadline) {
        done.signal();
        return;
    }
    const auto window = app.window(job.label);
    if (!window || window->webview() == nullptr) {
        done.signal();
        return;
    }
    invoke::Responder responder = [&app, nonce = std::move(job.nonce)](
                                      const invoke::WebViewHandle& webview, const std::string& /*cmd*/,
                                      const invoke::Response& response, std::uint32_t callback, std::uint32_t error) {
        defer(app, ReplyJob{webview, reply(response, callback, error, nonce)});
    };
    invoke::route(app, window, std::move(job.request), std::move(responder), handler);
    done.signal();
}

void reply_step(App& app, Instant deadline, const ReplyJob& job, Completion done) {
    if (app.now() > deadline) {
        done.signal();
        return;
    }
    if (platform::WebView* view = job.webview.get(); view != nullptr) (void)view->evaluate_script(job.script);
    done.signal();
}

std::string reply(const invoke::Response& response, std::uint32_t callback, std::uint32_t error,
                  std::string_view nonce) {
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
        case invoke::Response::Kind::binary:
            value = std::string(kBinaryResponse);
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
    script += page_scripts::literal(json::compact(value));
    script += "))";
    return script;
}

platform::SchemeResponse reject_uri() {
    return platform::SchemeResponse{403,
                                    "Forbidden",
                                    "text/plain",
                                    {{"Cache-Control", "no-store"}},
                                    "Native IPC requires the WebKit message channel"};
}

}  // namespace tarnwick::platform_ipc
