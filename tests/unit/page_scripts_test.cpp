/*
 * Checks the scripts the desktop injects into each webview: the text of the bootstrap and
 * per-document forms of context_script, that the bridge script never holds the invoke key, the
 * order in which the shell hands scripts to webviews, and how internals, bridge, bootstrap and
 * context behave together in node. The C++ side builds every script and reply text and packs them
 * into one JSON object, which the scenario reads as S. The scenario runs them in simulated frames
 * and reports through check and done, and the test passes only if the engine prints exactly OK and
 * a newline.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "bridge/ipc_gate.hpp"
#include "bridge/ipc_reply.hpp"
#include "bridge/page_scripts.hpp"
#include "unit/bridge_fixture.hpp"
#include "unit/script_engine.hpp"

namespace tarnwick {
namespace {

// Fixed document session id. It is passed to context_script and must come back verbatim, both in
// context_data's text and as H.documentSessionId in the scenario.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Expected bootstrap payload: compact JSON with sorted keys and no documentSessionId. The scenario
// also compares JSON.stringify of the frozen object with this text, so spacing and key order must
// match exactly.
std::string bootstrap_data(const std::string& platform) {
    return R"({"channel":")" + std::string(config::kChannel) + R"(","platform":")" + platform +
           R"(","protocolVersion":1,"purpose":"erp","shellVersion":"0.3.4"})";
}

// Expected handle data. Its keys are sorted but the features array keeps its own order. The list
// has eleven entries, which the scenario checks with H.features.length === 11, so a new feature
// means changing both places.
std::string context_data(const std::string& platform) {
    return R"({"channel":")" + std::string(config::kChannel) + R"(","documentSessionId":")" + kId +
           R"(","features":["activity-v1","safe-lifecycle-v1","security-navigation-v1",)"
           R"("support-copy-diagnostics-v1","call-attention-v1","call-notifications-v1","document-windows-v1",)"
           R"("auxiliary-print-v1","native-call-activity-v1","window-chrome-v1","tabs-v1"],"platform":")" +
           platform + R"(","protocolVersion":1,"purpose":"erp","shellVersion":"0.3.4"})";
}

TEST(ContextScript, CarriesTheCompactSortedDataAndTheOriginAsAString) {
    const std::string origin = json::quote(config::kAppOrigin);
    // Without an id, context_script yields the bootstrap form: an origin guard around a frozen
    // object that must carry no session id.
    const std::string bootstrap = context_script("linux", std::nullopt);
    EXPECT_NE(bootstrap.find("window.location.origin !== " + origin + ")"), std::string::npos) << bootstrap;
    EXPECT_NE(bootstrap.find("Object.freeze(" + bootstrap_data("linux") + ")"), std::string::npos) << bootstrap;
    EXPECT_EQ(bootstrap.find("documentSessionId"), std::string::npos);
    EXPECT_NE(bootstrap.find("__TARNWICK_DESKTOP_BOOTSTRAP__"), std::string::npos);

    // With an id it yields the handle form, which assigns the data to a local handle and fires the
    // quoted ready event.
    const std::string context = context_script("linux", std::string(kId));
    EXPECT_NE(context.find("window.location.origin !== " + origin + ")"), std::string::npos) << context;
    EXPECT_NE(context.find("var handle = " + context_data("linux") + ";"), std::string::npos) << context;
    EXPECT_NE(context.find("__TARNWICK_DESKTOP__"), std::string::npos);
    EXPECT_NE(context.find("\"tarnwick-desktop-ready\""), std::string::npos);
}

TEST(BridgeScript, HoldsNoInvokeKey) {
    // Every frame runs the bridge and every listener on the document sees its envelopes: the key
    // stays with the desktop's relay.
    const std::string script = page_scripts::bridge();
    // Searches for the key's value itself and also for the two spellings a variable holding it
    // would likely use.
    EXPECT_EQ(script.find(platform_ipc::invoke_key()), std::string::npos);
    EXPECT_EQ(script.find("INVOKE_KEY"), std::string::npos);
    EXPECT_EQ(script.find("invokeKey"), std::string::npos);
}

TEST(BridgeScript, StartUpHandsTheInvokeLayerThenTheBridgeToEveryWebview) {
    bridge_fixture::Shell shell;
    // Exactly two scripts are registered, internals first, the same order in which the scenario
    // runs them before any bootstrap or context script.
    ASSERT_EQ(shell.desktop.page_scripts.size(), 2u);
    EXPECT_EQ(shell.desktop.page_scripts[0], page_scripts::internals());
    EXPECT_EQ(shell.desktop.page_scripts[1], page_scripts::bridge());
}

// ---- The scripts in a real script engine ----------------------------------------------------

// Plays a webview: the top document of the application origin, a sub-frame of the same origin
// and a top document of another origin, each with its own document.
constexpr std::string_view kScenario = R"JS(
(async () => {
  const top = frame(S.origin);
  const sent = [];
  top.document.addEventListener("tarnwick-ipc", e => sent.push(e.detail));
  for (const script of [S.internals, S.bridge, S.bootstrap]) run(top, script);
  const I = top.__TARNWICK_INTERNALS__;
  check(typeof I.invoke === "function" && typeof I.runCallback === "function" && typeof I.postMessage === "function", "internals");
  const nonce = I.__TARNWICK_DOCUMENT_NONCE__;
  check(/^[0-9a-f]{32}$/.test(nonce), "nonce is 32 lowercase hex digits: " + nonce);
  check(sealed(top, "__TARNWICK_INTERNALS__") && sealed(I, "__TARNWICK_DOCUMENT_NONCE__") && sealed(I, "postMessage") &&
        sealed(I, "invoke") && sealed(I, "runCallback") && sealed(top, "__TARNWICK_API__") &&
        sealed(top, "__TARNWICK_DESKTOP_BOOTSTRAP__"), "properties are defined sealed");
  check(Object.isFrozen(top.__TARNWICK_API__), "the global API is frozen");
  check(Object.isFrozen(top.__TARNWICK_DESKTOP_BOOTSTRAP__) &&
        JSON.stringify(top.__TARNWICK_DESKTOP_BOOTSTRAP__) === S.bootstrapData, "bootstrap object");
  run(top, "window.__TARNWICK_INTERNALS__ = 1;");
  check(top.__TARNWICK_INTERNALS__ === I, "the page cannot replace the internals");

  let ready = 0;
  top.addEventListener("tarnwick-desktop-ready", () => ready++);
  run(top, S.context);
  const H = top.__TARNWICK_DESKTOP__;
  check(ready === 1 && sealed(top, "__TARNWICK_DESKTOP__") && Object.isFrozen(H) && Object.isFrozen(H.features), "handle");
  check(H.documentSessionId === S.id && H.features.length === 11 && H.platform === "linux", "handle data");
  let threw = false;
  try { run(top, S.context); } catch (e) { threw = true; }
  check(threw && ready === 1 && top.__TARNWICK_DESKTOP__ === H, "a second handle throws and is not announced");

  let first, second;
  H.reportActivity({ sequence: 1 }).then(v => { first = ["ok", v]; }, e => { first = ["err", e]; });
  I.invoke("print_document", { a: 1 }, { customProtocolIpcBlocked: false, headers: { A: "b" } })
    .then(v => { second = ["ok", v]; }, e => { second = ["err", e]; });
  check(sent.length === 2, "two envelopes sent: " + sent.length);
  const env = JSON.parse(sent[0]);
  check(Object.keys(env).join() === "cmd,callback,error,payload,options,transportNonce", "key order: " + Object.keys(env));
  check(sent[0] === '{"cmd":"report_activity","callback":1,"error":2,"payload":{"report":{"sequence":1}},' +
        '"options":{"customProtocolIpcBlocked":true},"transportNonce":"' + nonce + '"}', "first envelope: " + sent[0]);
  check(!sent.some(text => text.includes(S.key)), "no envelope holds the invoke key");
  check(JSON.stringify(JSON.parse(sent[1]).options) === '{"customProtocolIpcBlocked":true,"headers":{"A":"b"}}', "options: " + sent[1]);

  const mine = script => script.replace('"' + "0".repeat(32) + '"', JSON.stringify(nonce));
  run(top, S.replyOk);  // another document's nonce
  run(top, S.replyFail);
  await settle();
  check(first === undefined && second === undefined, "replies for another document do nothing");
  run(top, mine(S.replyOk));
  run(top, mine(S.replyFail));
  await settle();
  check(first && first[0] === "ok" && first[1] === null, "first call resolves with null: " + JSON.stringify(first));
  check(second && second[0] === "err" && second[1] === S.failureText, "second call rejects with the text: " + JSON.stringify(second));

  const sub = frame(S.origin, top);
  const subSent = [];
  sub.document.addEventListener("tarnwick-ipc", e => subSent.push(e.detail));
  for (const script of [S.internals, S.bridge, S.bootstrap, S.context]) run(sub, script);
  check(!("__TARNWICK_DESKTOP_BOOTSTRAP__" in sub) && !("__TARNWICK_DESKTOP__" in sub), "a sub-frame gets neither global");
  sub.__TARNWICK_API__.invoke("report_activity", {});
  check(subSent.length === 1 && sent.length === 2, "a sub-frame posts on its own document only");
  check(sub.__TARNWICK_INTERNALS__.__TARNWICK_DOCUMENT_NONCE__ !== nonce, "each document has its own nonce");

  const other = frame("https://other.example.test");
  for (const script of [S.internals, S.bridge, S.bootstrap]) run(other, script);
  check(!("__TARNWICK_DESKTOP_BOOTSTRAP__" in other), "another origin gets no bootstrap");

  done();
})();
)JS";

TEST(PageScripts, WorkTogetherInAScriptEngine) {
    // node comes with the test packages (Debian's nodejs); without it this test cannot run, and
    // a test that quietly skips on every fresh machine proves nothing.
    ASSERT_TRUE(script_engine::node_binary().has_value())
        << "no node binary to run the page scripts in: install the Debian package nodejs";

    // Mixes quotes, a backslash, non-ASCII bytes and a closing script tag. The scenario requires
    // the rejection to carry this text back unchanged, so reply's escaping must round-trip each of
    // them.
    const std::string failure_text = "say \"hi\"\\ \xE2\x80\xA8\xE2\x80\xA9 </script>";
    // Transport nonce for the prebuilt replies. The scenario first runs them unchanged, as replies
    // meant for another document, then its mine helper swaps the quoted zeros for the top
    // document's own nonce.
    const std::string zeros(32, '0');
    // Becomes S in the scenario. The reply ids match the callback and error ids the bridge assigns
    // in call order: the first envelope shows callback 1 and error 2. So replyOk (1, 2) settles
    // reportActivity and replyFail (3, 4) settles the print_document invoke.
    const json::Value scripts = {
        {"origin", std::string(config::kAppOrigin)},
        {"key", platform_ipc::invoke_key()},
        {"id", kId},
        {"internals", page_scripts::internals()},
        {"bridge", page_scripts::bridge()},
        {"bootstrap", context_script("linux", std::nullopt)},
        {"bootstrapData", bootstrap_data("linux")},
        {"context", context_script("linux", std::string(kId))},
        {"replyOk", platform_ipc::reply(invoke::Response::success(nullptr), 1, 2, zeros)},
        {"replyFail", platform_ipc::reply(invoke::Response::failure(failure_text), 3, 4, zeros)},
        {"failureText", failure_text},
    };
    // Any failed check or thrown error makes the engine print something other than exactly OK and
    // a newline, and that fails this expectation.
    EXPECT_EQ(script_engine::run(scripts, kScenario), "OK\n");
}

}  // namespace
}  // namespace tarnwick
