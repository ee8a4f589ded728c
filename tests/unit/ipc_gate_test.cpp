/*
 * Exercises the envelope reader, the process-wide invoke key, the gate's judge function and its
 * installation on a webview. judge receives the receiving webview, its label, the sender, the page
 * message (main-frame flag, origin text, body text with its UTF-16 unit count, frame URL and the
 * key beside the body), the expected key and the compiled application origin. It returns a
 * DispatchJob only when every check passes. The gate cases are table-driven: each row starts from
 * a fresh admissible input and changes one thing, so each refusal can be traced to one check.
 * install must run on the main thread and sets the webview's message handler.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "bridge/ipc_gate.hpp"
#include "unit/bridge_fixture.hpp"

namespace tarnwick::platform_ipc {
namespace {

using bridge_fixture::envelope;
using bridge_fixture::kNonce;

// ---- The envelope reader --------------------------------------------------------------------

// The fields of a well-formed envelope as raw text, so cases can repeat or reorder keys.
std::string raw(const std::string& fields) { return "{" + fields + "}"; }
// The five required keys with admissible values; callback 7 and error 8 are the numbers
// KeepsEveryField reads back.
std::string base_fields() {
    return R"("cmd":"report_activity","callback":7,"error":8,"payload":{"report":1},"transportNonce":")" +
           std::string(kNonce) + "\"";
}

// Returns depth opening brackets followed by depth closing brackets, so nested(2) is "[[]]". With
// the envelope object as one more level, nested(126) gives 127 levels in all, which the reader
// accepts, and nested(127) gives 128, which it refuses.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "[";
    for (int i = 0; i < depth; ++i) text += "]";
    return text;
}

// Each row's text goes whole to Envelope::read, and ok says whether a value comes back. The rows
// show the rules: one object with exactly the five required keys plus an optional options; no
// unknown or repeated key at any depth; case-sensitive key names; callback and error as
// non-negative integers without a fraction that fit in 32 bits (4294967295 passes, 4294967296
// fails); cmd and nonce as strings; options null or an object holding string-valued headers and a
// boolean.
TEST(EnvelopeReader, AcceptsExactlyTheObjectForm) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // The array row is refused even though it carries the real invoke key, because only the object
    // form is read.
    const Case cases[] = {
        {"all keys, no options", raw(base_fields()), true},
        {"surrounded by JSON white space", " \t\r\n" + raw(base_fields()) + "\n\t ", true},
        {"options null", raw(base_fields() + R"(,"options":null)"), true},
        {"options with both keys",
         raw(base_fields() + R"(,"options":{"headers":{"a":"b"},"customProtocolIpcBlocked":false})"), true},
        {"payload null still counts as present",
         raw(R"("cmd":"x","callback":0,"error":4294967295,"payload":null,"transportNonce":"n")"), true},
        {"payload nested to 127 levels in all",
         raw(R"("cmd":"x","callback":0,"error":0,"payload":)" + nested(126) + "," + R"("transportNonce":"n")"), true},
        {"payload nested to 128 levels in all",
         raw(R"("cmd":"x","callback":0,"error":0,"payload":)" + nested(127) + "," + R"("transportNonce":"n")"), false},
        {"text after the object", raw(base_fields()) + " x", false},
        {"an extra key", raw(base_fields() + R"(,"extra":1)"), false},
        {"a repeated key", raw(base_fields() + R"(,"cmd":"report_activity")"), false},
        {"a repeated key inside the payload",
         raw(R"("cmd":"x","callback":0,"error":0,"payload":{"a":1,"a":2},"transportNonce":"n")"), false},
        {"key names are case-sensitive", raw(R"("Cmd":"x","callback":0,"error":0,"payload":1,"transportNonce":"n")"),
         false},
        {"payload missing", raw(R"("cmd":"x","callback":0,"error":0,"transportNonce":"n")"), false},
        // The key travels beside the envelope; a page that names one in it made it up.
        {"an invoke key in the envelope", raw(base_fields() + R"(,"__TARNWICK_INVOKE_KEY__":"k")"), false},
        {"callback 1.5", raw(R"("cmd":"x","callback":1.5,"error":0,"payload":1,"transportNonce":"n")"), false},
        {"callback -1", raw(R"("cmd":"x","callback":-1,"error":0,"payload":1,"transportNonce":"n")"), false},
        {"callback 1.0", raw(R"("cmd":"x","callback":1.0,"error":0,"payload":1,"transportNonce":"n")"), false},
        {"error above 32 bits", raw(R"("cmd":"x","callback":0,"error":4294967296,"payload":1,"transportNonce":"n")"),
         false},
        {"callback as text", raw(R"("cmd":"x","callback":"1","error":0,"payload":1,"transportNonce":"n")"), false},
        {"cmd not a string", raw(R"("cmd":5,"callback":0,"error":0,"payload":1,"transportNonce":"n")"), false},
        {"nonce not a string", raw(R"("cmd":"x","callback":0,"error":0,"payload":1,"transportNonce":1)"), false},
        {"options an array", raw(base_fields() + R"(,"options":[{},true])"), false},
        {"options with an unknown key", raw(base_fields() + R"(,"options":{"other":1})"), false},
        {"options with a repeated key", raw(base_fields() + R"(,"options":{"headers":{},"headers":{}})"), false},
        {"a header value that is not text", raw(base_fields() + R"(,"options":{"headers":{"a":1}})"), false},
        {"customProtocolIpcBlocked not a boolean", raw(base_fields() + R"(,"options":{"customProtocolIpcBlocked":1})"),
         false},
        {"the seven values as an array", "[\"x\",0,0,1,null,\"" + invoke_key() + "\",\"n\"]", false},
        {"not JSON", "{", false},
    };
    // The case name goes into the failure message so a failing row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(Envelope::read(c.text).has_value(), c.ok) << c.name;
}

// Headers arrive as X-B then A and come back as A then X-B, so the reader returns them ordered by
// name rather than in the order written.
TEST(EnvelopeReader, KeepsEveryField) {
    const auto read = Envelope::read(
        raw(base_fields() + R"(,"options":{"headers":{"X-B":"2","A":"1"},"customProtocolIpcBlocked":true})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cmd, "report_activity");
    EXPECT_EQ(read->callback, 7u);
    EXPECT_EQ(read->error, 8u);
    // The payload is kept as a parsed value and compared as JSON, not as text.
    EXPECT_EQ(read->payload, json::Value({{"report", 1}}));
    EXPECT_EQ(read->transport_nonce, kNonce);
    ASSERT_TRUE(read->options);
    EXPECT_EQ(read->options->headers, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"X-B", "2"}}));
}

// invoke_key returns a reference; the same address on a second call shows one stored key for the
// process rather than a new one per call.
TEST(InvokeKey, IsSixtyFourLowercaseHexDigitsFixedForTheProcess) {
    const std::string& key = invoke_key();
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(&invoke_key(), &key);
}

// ---- The gate -------------------------------------------------------------------------------

constexpr const char* kOrigin = "https://app.example.test";
// Only the addresses of these two ints matter: judge is given &gate_view as the receiving webview,
// and a sender at any other address, or null, is refused.
int gate_view;
int other_view;

// Everything judge takes besides the compiled origin. The defaults describe the main window, a
// sender equal to the receiving view and the process key as the expected key.
struct Input {
    std::string label = "main";
    const void* sender = &gate_view;
    platform::PageMessage message;
    std::string key = invoke_key();
};

// Builds a message the gate admits: main frame, the application origin, the compact envelope as
// body, a frame URL on the same origin and the key beside the body. The unit count is taken as the
// byte count, which matches for ASCII text.
Input valid_input(const json::Value& env = envelope()) {
    Input in;
    const std::string body = json::compact(env);
    in.message.main_frame = true;
    in.message.origin = "https://app.example.test";
    in.message.body = body;
    in.message.body_utf16_units = body.size();
    in.message.frame_url = "https://app.example.test/dashboard/quotes?x=1#y";
    in.message.invoke_key = invoke_key();
    return in;
}

// Every gate case is judged against kOrigin as the compiled origin and &gate_view as the receiving
// webview.
std::optional<DispatchJob> judge_input(const Input& in) {
    return judge(&gate_view, in.label, in.sender, in.message, in.key, config::AppOrigin::of(kOrigin));
}

// Keeps the unit count in step with the byte length, so a row that swaps the body is not refused
// by the size check by accident.
void set_body(Input& in, const std::string& body) {
    in.message.body = body;
    in.message.body_utf16_units = body.size();
}

// The envelope's payload padded so its compact text is exactly `size` bytes.
std::string body_of_size(std::size_t size) {
    // Measures the envelope with an empty pad, then fills pad with size - base letters, each
    // adding one byte to the compact text; with base 150, body_of_size(8192) adds 8042 x
    // characters. size must be at least base.
    json::Value env = envelope("report_activity", json::Value{{"pad", ""}});
    const std::size_t base = json::compact(env).size();
    env["payload"]["pad"] = std::string(size - base, 'x');
    return json::compact(env);
}

// An application URL of exactly `size` bytes, as the parser would serialise it.
std::string url_of_size(std::size_t size) {
    // The base is 35 bytes, so url_of_size(8192) appends 8157 q characters; q needs no escaping,
    // so the parsed URL keeps the length.
    const std::string base = "https://app.example.test/dashboard?";
    return base + std::string(size - base.size(), 'q');
}

// Replaces the whole headers object, so only the names given here reach the gate.
json::Value with_headers(json::Value headers) {
    json::Value env = envelope();
    env["options"]["headers"] = std::move(headers);
    return env;
}

// Origin text is parsed as an origin, so a written default port and upper-case scheme or host
// still match, while "null", empty, unparseable or scheme-less text is refused. The label chooses
// the allowed origin: "main" and any label beginning "aux-" (even "aux-" alone) need the
// application origin, and "support" needs the asset origin exactly.
TEST(Gate, ChecksSenderOriginBodyKeyUrlNonceAndHeaders) {
    using Mutate = std::function<void(Input&)>;
    struct Case {
        const char* name;
        Mutate mutate;
        bool admitted;
    };
    const Case cases[] = {
        {"the bridge's own call", [](Input&) {}, true},
        // Sender
        {"another webview", [](Input& in) { in.sender = &other_view; }, false},
        {"no webview", [](Input& in) { in.sender = nullptr; }, false},
        {"a sub-frame", [](Input& in) { in.message.main_frame = false; }, false},
        // Origin by label
        // The origin text is read with the URL parser's origin rules, as every origin check is.
        {"default port written out", [](Input& in) { in.message.origin = "https://app.example.test:443"; }, true},
        {"upper-case host", [](Input& in) { in.message.origin = "https://APP.Example.TEST"; }, true},
        {"upper-case scheme", [](Input& in) { in.message.origin = "HTTPS://app.example.test"; }, true},
        {"http on the same host", [](Input& in) { in.message.origin = "http://app.example.test"; }, false},
        {"another port", [](Input& in) { in.message.origin = "https://app.example.test:8443"; }, false},
        {"port 80 on https", [](Input& in) { in.message.origin = "https://app.example.test:80"; }, false},
        {"another host", [](Input& in) { in.message.origin = "https://evil.example.test"; }, false},
        {"a longer host", [](Input& in) { in.message.origin = "https://app.example.test.evil"; }, false},
        {"an opaque origin", [](Input& in) { in.message.origin = "null"; }, false},
        {"no origin read", [](Input& in) { in.message.origin.clear(); }, false},
        {"garbage", [](Input& in) { in.message.origin = "https://[::1"; }, false},
        {"not a URL", [](Input& in) { in.message.origin = "app.example.test"; }, false},
        {"a document window", [](Input& in) { in.label = "aux-6f1c"; }, true},
        {"the bare aux- prefix", [](Input& in) { in.label = "aux-"; }, true},
        {"label aux", [](Input& in) { in.label = "aux"; }, false},
        {"label Main", [](Input& in) { in.label = "Main"; }, false},
        {"an unknown label", [](Input& in) { in.label = "settings"; }, false},
        {"support window on the application origin", [](Input& in) { in.label = "support"; }, false},
        {"support window on the asset origin",
         [](Input& in) {
             // Only the support window is shown accepting the asset origin; the same origin in the
             // main window is refused further down.
             in.label = "support";
             in.message.origin = "tarnwick://localhost";
         },
         true},
        {"asset origin with a port",
         [](Input& in) {
             in.label = "support";
             in.message.origin = "tarnwick://localhost:8080";
         },
         false},
        {"asset host in another letter case",
         [](Input& in) {
             in.label = "support";
             in.message.origin = "tarnwick://LOCALHOST";
         },
         false},
        {"asset origin in the main window", [](Input& in) { in.message.origin = "tarnwick://localhost"; }, false},
        {"support over http on the unresolvable asset host",
         [](Input& in) {
             // The support window refuses http origins, including the asset host name on its
             // default port; only the tarnwick scheme on lower-case localhost without a port is
             // admitted.
             in.label = "support";
             in.message.origin = "http://tarnwick.localhost.invalid:80";
         },
         false},
        {"asset host over http on another port",
         [](Input& in) {
             in.label = "support";
             in.message.origin = "http://tarnwick.localhost.invalid:8080";
         },
         false},
        {"support over http on a real host",
         [](Input& in) {
             in.label = "support";
             in.message.origin = "http://localhost";
         },
         false},
        {"support with an opaque origin",
         [](Input& in) {
             in.label = "support";
             in.message.origin = "null";
         },
         false},
        // Body
        {"no text body", [](Input& in) { in.message.body.reset(); }, false},
        {"8192 units", [](Input& in) { set_body(in, body_of_size(8192)); }, true},
        {"8193 units", [](Input& in) { set_body(in, body_of_size(8193)); }, false},
        {"more bytes than 8192 units can hold",
         [](Input& in) {
             // A UTF-8 text of n UTF-16 units has at most 3n bytes, so 24577 bytes cannot be 8192
             // units; the gate refuses a body whose byte length contradicts its claimed unit
             // count.
             in.message.body = body_of_size(3 * 8192 + 1);
             in.message.body_utf16_units = 8192;
         },
         false},
        {"not an envelope", [](Input& in) { set_body(in, "{\"cmd\":1}"); }, false},
        // Invoke key
        {"wrong key", [](Input& in) { in.key = std::string(64, '0'); }, false},
        {"shorter key", [](Input& in) { in.key = invoke_key().substr(1); }, false},
        {"no key beside the body", [](Input& in) { in.message.invoke_key.reset(); }, false},
        {"the key in the envelope instead",
         [](Input& in) {
             // The envelope now holds a key the reader refuses, and nothing travels beside the
             // body, so either check alone refuses the call.
             in.message.invoke_key.reset();
             json::Value env = envelope();
             env["__TARNWICK_INVOKE_KEY__"] = invoke_key();
             set_body(in, json::compact(env));
         },
         false},
        // Frame URL
        {"no frame URL", [](Input& in) { in.message.frame_url.reset(); }, false},
        {"unreadable frame URL", [](Input& in) { in.message.frame_url = "https://[::1"; }, false},
        {"frame URL of 8192 bytes", [](Input& in) { in.message.frame_url = url_of_size(8192); }, true},
        {"frame URL of 8193 bytes", [](Input& in) { in.message.frame_url = url_of_size(8193); }, false},
        // Refused by its length alone: the parser never sees it.
        {"unreadable frame URL over the bound", [](Input& in) { in.message.frame_url = url_of_size(8193) + "[::1"; },
         false},
        // Nonce
        {"nonce of 32 upper-case digits",
         [](Input& in) {
             // Nonce digits are hex in either letter case: 32 upper-case digits pass, while 31
             // digits, 33 digits or a g are refused.
             json::Value env = envelope();
             env["transportNonce"] = "0123456789ABCDEF0123456789ABCDEF";
             set_body(in, json::compact(env));
         },
         true},
        {"nonce of 31 digits",
         [](Input& in) {
             json::Value env = envelope();
             env["transportNonce"] = std::string(kNonce).substr(1);
             set_body(in, json::compact(env));
         },
         false},
        {"nonce of 33 digits",
         [](Input& in) {
             json::Value env = envelope();
             env["transportNonce"] = std::string(kNonce) + "0";
             set_body(in, json::compact(env));
         },
         false},
        {"nonce with a g",
         [](Input& in) {
             json::Value env = envelope();
             env["transportNonce"] = "g123456789abcdef0123456789abcdef";
             set_body(in, json::compact(env));
         },
         false},
        // Options and headers
        {"options null",
         [](Input& in) {
             json::Value env = envelope();
             env["options"] = nullptr;
             set_body(in, json::compact(env));
         },
         true},
        {"options absent",
         [](Input& in) {
             json::Value env = envelope();
             env.erase("options");
             set_body(in, json::compact(env));
         },
         true},
        {"customProtocolIpcBlocked false",
         [](Input& in) {
             json::Value env = envelope();
             env["options"]["customProtocolIpcBlocked"] = false;
             set_body(in, json::compact(env));
         },
         true},
        {"header value with a tab",
         [](Input& in) {
             // Tab and non-ASCII bytes are allowed in a header value; line feed, carriage return
             // and DEL are refused, as are a name with a space and an empty name.
             set_body(in, json::compact(with_headers({{"X-A", "a\tb"}})));
         },
         true},
        {"header value with non-ASCII text",
         [](Input& in) {
             set_body(in, json::compact(with_headers({{"X-A", "caf\xC3\xA9"}})));
         },
         true},
        {"header value with a line feed",
         [](Input& in) {
             // The bad value sits in the second header, so each header is checked, not only the
             // first.
             set_body(in, json::compact(with_headers({{"X-A", "a"}, {"X-B", "a\nb"}})));
         },
         false},
        {"header value with a carriage return",
         [](Input& in) {
             set_body(in, json::compact(with_headers({{"X-A", "a\rb"}})));
         },
         false},
        {"header value with DEL",
         [](Input& in) {
             set_body(in, json::compact(with_headers({{"X-A", "a\x7F"}})));
         },
         false},
        {"header name with a space",
         [](Input& in) {
             set_body(in, json::compact(with_headers({{"X A", "a"}})));
         },
         false},
        {"empty header name",
         [](Input& in) {
             set_body(in, json::compact(with_headers({{"", "a"}})));
         },
         false},
    };
    // Each row starts from a fresh valid input, so mutations never pile up across rows.
    for (const auto& c : cases) {
        Input in = valid_input();
        c.mutate(in);
        EXPECT_EQ(judge_input(in).has_value(), c.admitted) << c.name;
    }
}

// Header names differing only in letter case are admitted together. The job keeps the label it was
// judged under and the envelope's nonce; the request takes its URL from the frame URL, query and
// fragment included, and its key from the process key.
TEST(Gate, AnAdmittedCallCarriesTheRequestLabelAndNonce) {
    Input in = valid_input(with_headers({{"X-Trace", "1"}, {"x-trace", "2"}, {"Accept", "a"}}));
    in.label = "aux-1";
    const auto job = judge_input(in);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->label, "aux-1");
    EXPECT_EQ(job->nonce, kNonce);
    const invoke::Request& request = job->request;
    EXPECT_EQ(request.cmd, "report_activity");
    EXPECT_EQ(request.callback, 7u);
    EXPECT_EQ(request.error, 8u);
    EXPECT_EQ(request.url.href(), "https://app.example.test/dashboard/quotes?x=1#y");
    EXPECT_EQ(request.body, json::Value::object());
    EXPECT_EQ(request.invoke_key, invoke_key());
}

// The origin rule follows the compiled AppOrigin: with an explicit port 8443, only that port
// matches and the default-port origin is refused; an AppOrigin built from text that is not an
// origin admits nothing.
TEST(Gate, OriginRuleFollowsAnExplicitCompiledPort) {
    const auto with_port = config::AppOrigin::of("https://app.example.test:8443");
    Input in = valid_input();
    in.message.origin = "https://app.example.test:8443";
    EXPECT_TRUE(judge(&gate_view, "main", &gate_view, in.message, invoke_key(), with_port));
    in.message.origin = "https://app.example.test";
    EXPECT_FALSE(judge(&gate_view, "main", &gate_view, in.message, invoke_key(), with_port));
    EXPECT_FALSE(
        judge(&gate_view, "main", &gate_view, in.message, invoke_key(), config::AppOrigin::of("not an origin")));
}

// ---- Installation ---------------------------------------------------------------------------

TEST(GateInstall, RequiresTheMainThreadAndReplacesTheWebviewsHandler) {
    fake::FakeDesktop desktop;
    fake::ManualClock clock;
    App app(desktop, clock);
    fake::FakeWebView view;

    // Starts as a failure with its own message, so the later check of the error text shows install
    // actually ran on the other thread.
    Result<void> off_main = fail("not run");
    // The thread is joined before off_main is read, so the write is finished by then.
    std::thread([&] { off_main = install(app, view, "main"); }).join();
    ASSERT_FALSE(off_main);
    EXPECT_EQ(off_main.error(), "Native IPC gate requires the main thread");
    // A refused install leaves the webview's handler unset.
    EXPECT_FALSE(view.message_handler) << "the webview keeps what it had";

    EXPECT_TRUE(install(app, view, "main"));
    EXPECT_TRUE(view.message_handler);

    // When the webview fails to take the handler, install reports failure.
    view.fail_message_handler = true;
    EXPECT_FALSE(install(app, view, "main"));
}

}  // namespace
}  // namespace tarnwick::platform_ipc
