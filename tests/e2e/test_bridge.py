"""The page bridge under the real engine: the fixture app at the home route gets its bootstrap and
handle, its calls are answered, and everything that is not the top document's own bridge (frames,
hand-made envelopes, the "ipc" scheme, a stale document, WebKit's error page) gets nothing and
changes nothing."""

import contextlib
import re

from fixture_client import start_fixture
from harness import Tarnwick, holds_for, main, wait_until

FEATURES = ["activity-v1", "safe-lifecycle-v1", "security-navigation-v1", "support-copy-diagnostics-v1",
            "call-attention-v1", "call-notifications-v1", "document-windows-v1", "auxiliary-print-v1",
            "native-call-activity-v1", "window-chrome-v1", "tabs-v1"]
UUID_V4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
NOT_INCREASING = "Activity reports must have a strictly increasing sequence"
INACTIVE = "The activity report belongs to an inactive document"


@contextlib.contextmanager
def fixture():
    server = start_fixture()
    try:
        yield server
    finally:
        server.stop()


def connected(fx, after=None):
    """The app page's load and handle records, once its connect report was answered with null;
    with after, of the first document other than that load."""
    load = fx.wait_for(lambda r: after is None or r["loadId"] != after["loadId"], kind="load", role="app",
                       timeout=60.0)
    handle = fx.wait_for(kind="handle", loadId=load["loadId"], timeout=30.0)
    reply = fx.wait_for(kind="reply", loadId=load["loadId"], method="reportActivity")
    assert reply["outcome"] == "resolved" and reply["value"] is None, reply
    return load, handle


def report(fx, load, **fields):
    """One report from the document; its reply or no-reply record."""
    ack = fx.run("report", load=load["loadId"], **fields)
    return fx.call_result(ack)


def refused(reply, text):
    assert reply["kind"] == "reply" and reply["outcome"] == "rejected" and reply["error"] == text, reply


def accepted(reply):
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved" and reply["value"] is None, reply


def probe(fx, load):
    return fx.run("probe", load=load["loadId"])["result"]


def test_home_route_gets_bootstrap_handle_and_answers():
    with fixture() as fx, Tarnwick(env={"TARNWICK_LOG": "1"}):
        load, handle = connected(fx)
        assert load["path"] == "/dashboard" and load["isTop"] and load["originMatches"], load
        assert load["bootstrapPresent"] and load["bootstrapFrozen"], load
        assert load["bootstrap"]["platform"] == "linux" and load["bootstrap"]["protocolVersion"] == 1, load
        assert load["bootstrapDescriptor"] == {"writable": False, "configurable": False, "enumerable": False,
                                               "accessor": False}, load
        assert UUID_V4.match(handle["documentSessionId"]), handle
        assert handle["features"] == FEATURES, handle
        assert handle["handleFrozen"] and handle["featuresFrozen"], handle
        assert {"reportActivity", "windowChrome", "documentSessionId"} <= set(handle["members"]), handle

        accepted(report(fx, load, busyReasons=["unsaved-work"]))
        refused(report(fx, load, sequence="repeat"), NOT_INCREASING)
        accepted(report(fx, load))  # a refusal consumed nothing


def test_reload_gives_a_new_document_and_old_replies_do_nothing():
    with fixture() as fx, Tarnwick():
        old, old_handle = connected(fx)
        old_nonce = probe(fx, old)["documentNonce"]
        assert re.match(r"^[0-9a-f]{32}$", old_nonce), old_nonce
        fx.run("navigate", load=old["loadId"], how="reload")

        new, new_handle = connected(fx, after=old)
        assert new["loadId"] != old["loadId"]
        assert UUID_V4.match(new_handle["documentSessionId"]), new_handle
        assert new_handle["documentSessionId"] != old_handle["documentSessionId"]
        seen = probe(fx, new)
        assert seen["documentNonce"] != old_nonce and re.match(r"^[0-9a-f]{32}$", seen["documentNonce"]), seen
        assert seen["documentNonceDescriptor"]["writable"] is False, seen

        # A report in the old document's name is refused.
        refused(report(fx, new, documentSessionId=old_handle["documentSessionId"]), INACTIVE)

        # A call whose envelope carries the old document's nonce is answered by the shell (it is
        # accepted: its sequence is used up), but the answer is addressed to the old document, so
        # it settles nothing in the new one.
        sequence = seen["sequence"]
        ack = fx.run("raw-envelope", load=new["loadId"], setNonce=old_nonce,
                     **{"from": {"cmd": "report_activity", "report": {"sequence": sequence + 1}}})
        assert ack["result"]["status"] == "sent", ack
        assert fx.call_result(ack)["kind"] == "no-reply"
        refused(report(fx, new, sequence=sequence + 1), NOT_INCREASING)
        accepted(report(fx, new, sequence=sequence + 2))


def test_frames_cannot_reach_the_gate():
    with fixture() as fx, Tarnwick():
        load, _ = connected(fx)
        sequence = probe(fx, load)["sequence"]
        for target in ("same", "cross"):
            frame_id = f"{target}-frame"
            fx.run("open-frame", load=load["loadId"], target=target, call=True, vias=["own"], frameId=frame_id)
            frame = fx.wait_for(kind="frame-load", frameId=frame_id, timeout=30.0)
            # The bridge is in every frame, so the frame really posts an envelope; only the top
            # document has the relay that would carry it.
            assert frame["internalsPresent"] and not frame["isTop"], frame
            assert not frame["bootstrapPresent"] and not frame["handlePresent"], frame
            call = fx.wait_for(kind="call", frameId=frame_id, via="own")
            outcome = fx.wait_for(lambda r: r["kind"] in ("reply", "no-reply"), callId=call["callId"])
            assert outcome["kind"] == "no-reply", outcome
        cross = fx.records(kind="frame-load", frameId="cross-frame")[0]
        assert cross["receivedOn"] == "cross" and cross["topHref"] is None, cross
        # Had a frame's report (sequence above 10^9) got through, this one would be refused.
        accepted(report(fx, load, sequence=sequence + 1))


def test_ipc_scheme_is_out_of_the_pages_reach():
    with fixture() as fx, Tarnwick():
        load, _ = connected(fx)
        # The scheme is neither secure nor CORS-enabled, so the engine refuses an https page's
        # fetch with a network error before the shell's handler is asked, even with mode
        # "no-cors" (where an answer would arrive as an opaque response). What that handler
        # serves, its 403 and body, is checked by the backend test that loads the scheme through
        # the shell's own registration (GtkWindows.PageHooksUrlScriptsAndCustomSchemes).
        load_failed = {"error": {"name": "TypeError", "message": "Load failed"}}
        fetched = fx.run("fetch", load=load["loadId"], url="ipc://localhost/x", timeout=30.0)["result"]
        assert fetched == load_failed, fetched
        opaque = fx.run("fetch", load=load["loadId"], url="ipc://localhost/x", init={"mode": "no-cors"},
                        timeout=30.0)["result"]
        assert opaque == load_failed, opaque
        fx.run("open-frame", load=load["loadId"], url="ipc://localhost/frame", frameId="ipc-frame")
        fx.expect_none(2.0, kind="frame-load", frameId="ipc-frame")
        accepted(report(fx, load))  # and the page's own channel still works


def test_hand_made_envelopes_too_long_or_with_a_key_of_their_own_are_dropped():
    with fixture() as fx, Tarnwick():
        load, _ = connected(fx)
        sequence = probe(fx, load)["sequence"]
        call = {"cmd": "report_activity", "report": {"sequence": sequence + 1}}

        def send(**change):
            ack = fx.run("raw-envelope", load=load["loadId"], **{"from": call}, **change)
            # The page holds its own envelope in hand, and no invoke key is in it.
            assert ack["result"]["status"] == "sent" and ack["result"]["keyField"] is None, ack
            return ack["result"]["length"], fx.call_result(ack)

        # Over the bound: the relay drops it before it leaves the page's process.
        length, outcome = send(padTo=8193)
        assert length == 8193 and outcome["kind"] == "no-reply", (length, outcome)
        # A key the page made up (it never has the real one) is no envelope at all.
        _, outcome = send(addKey=True)
        assert outcome["kind"] == "no-reply", outcome
        # The same envelope at the size limit: answered, and with the sequence the dropped ones
        # carried, so they used up nothing.
        length, outcome = send(padTo=8192)
        assert length == 8192, length
        accepted(outcome)


def test_the_page_never_sees_the_invoke_key():
    with fixture() as fx, Tarnwick():
        load, _ = connected(fx)
        ack = fx.run("key-probe", load=load["loadId"])
        seen = ack["result"]
        # A real call went out, and the page read its envelope as it passed.
        assert seen["envelopes"] == 1, seen
        assert seen["envelopeKeys"] == [["cmd", "callback", "error", "payload", "options", "transportNonce"]], seen
        assert seen["namedGlobals"] == [] and seen["namedInInternals"] == [], seen
        assert not seen["namedInTexts"] and not seen["hexRunInTexts"], seen
        # And the call still works: the relay adds the key the gate checks.
        accepted(fx.call_result(ack))


def test_a_document_url_over_the_bound_sends_nothing():
    with fixture() as fx, Tarnwick():
        load, _ = connected(fx)
        # The route changes in place, so the document stays and only its URL grows past 8192 bytes.
        moved = fx.run("push-state", load=load["loadId"], path="/dashboard/long?pad=" + "q" * 8200)["result"]
        assert moved["length"] > 8192, moved
        assert fx.call_result(fx.run("report", load=load["loadId"]))["kind"] == "no-reply"
        fx.run("push-state", load=load["loadId"], path="/dashboard/short")
        accepted(report(fx, load))


def test_failed_load_is_not_a_document():
    with fixture() as fx:
        with Tarnwick(env={"TARNWICK_LOG": "1"}) as app:
            load, _ = connected(fx)
            wait_until(lambda: app.stderr().count("main document connected") == 1, "the document connected")
            assert app.stderr().count("main document started") == 1, app.stderr()
            fx.run("navigate", load=load["loadId"], how="reload", delayMs=1500)
            fx.stop()
            wait_until(lambda: "page load failed in window main" in app.stderr()
                       or app.stderr().count("main document started") > 1, "the reload to fail", timeout=30.0)
            # The error page commits under the application URL, yet it is no application document:
            # no new document id, no handle, and the failed load's end is no finish either. Meant
            # to last: WebKit's error page commits and finishes meanwhile.
            holds_for(2.0, lambda: app.stderr().count("main document started") == 1
                      and app.stderr().count("main document connected") == 1, "the error page became a document")
            log = app.stderr()
            assert app.alive(), log


if __name__ == "__main__":
    main([test_home_route_gets_bootstrap_handle_and_answers,
          test_reload_gives_a_new_document_and_old_replies_do_nothing,
          test_frames_cannot_reach_the_gate,
          test_ipc_scheme_is_out_of_the_pages_reach,
          test_hand_made_envelopes_too_long_or_with_a_key_of_their_own_are_dropped,
          test_the_page_never_sees_the_invoke_key,
          test_a_document_url_over_the_bound_sends_nothing,
          test_failed_load_is_not_a_document])
