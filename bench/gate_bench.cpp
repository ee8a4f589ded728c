// What the gate costs per message it judges, most of all per message it drops: a page (or
// anything that gets script into it) can post as fast as it likes, and each drop is paid for on
// the main thread. Not a test; it judges nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/ipc_gate.hpp"
#include "foundation/config.hpp"

namespace {

using tarnwick::platform::PageMessage;
namespace ipc = tarnwick::platform_ipc;

const int kView = 0;  // any address stands for the webview the gate serves

std::string envelope() {
    return R"({"cmd":"report_activity","callback":1,"error":2,"payload":{"report":{"protocolVersion":1,)"
           R"("documentSessionId":"0b7d3f0e-3c1a-4d2b-9f1e-8a6c5d4e3f21","sequence":2,"ready":true,)"
           R"("knowledge":"known","busyReasons":[]}},"options":{"customProtocolIpcBlocked":true},)"
           R"("transportNonce":"00112233445566778899aabbccddeeff"})";
}

// A message as the relay hands it over, with the key beside the body.
PageMessage message(std::string body, const std::string& key = ipc::invoke_key()) {
    PageMessage m;
    m.invoke_key = key;
    m.main_frame = true;
    m.origin = tarnwick::config::app_origin().text();
    m.body_utf16_units = body.size();
    m.body = std::move(body);
    m.frame_url = std::string(tarnwick::config::kAppOrigin) + "/dashboard";
    return m;
}

void judge(benchmark::State& state, const PageMessage& m) {
    const std::string& key = ipc::invoke_key();
    for (auto _ : state) {
        auto job = ipc::judge(&kView, "main", &kView, m, key, tarnwick::config::app_origin());
        benchmark::DoNotOptimize(job);
    }
}

void admitted(benchmark::State& state) { judge(state, message(envelope())); }

void malformed(benchmark::State& state) {
    // A full envelope cut short: the reader gets to its last byte before it can refuse it.
    std::string body = envelope();
    body.pop_back();
    judge(state, message(body));
}

void wrong_key(benchmark::State& state) {
    std::string key = ipc::invoke_key();
    key.back() = key.back() == '0' ? '1' : '0';
    judge(state, message(envelope(), key));
}

void oversized(benchmark::State& state) {
    std::string body = envelope();
    body.resize(ipc::kMaxBodyUnits + 1, ' ');
    judge(state, message(body));
}

void foreign_origin(benchmark::State& state) {
    PageMessage m = message(envelope());
    m.origin = "https://example.invalid";
    judge(state, m);
}

}  // namespace

BENCHMARK(admitted);
BENCHMARK(malformed);
BENCHMARK(wrong_key);
BENCHMARK(oversized);
BENCHMARK(foreign_origin);
BENCHMARK_MAIN();
