/* The floor for a page call: a page posts a script message to a handler in its own world, the
 * application answers at once with evaluate_javascript, and the page sends the next one as soon
 * as the answer runs. Nothing is checked, queued or routed. The page times each round trip with
 * performance.now(), exactly as the shell's benchmark page does, and the program also times the
 * interval between consecutive messages with the monotonic clock.
 *
 * Two options add, one at a time, the hops the shell's own path has, so bench/roundtrip.sh can say
 * what each costs:
 *   --relay   the handler lives in an isolated world and the page reaches it through a DOM event
 *             that a top-frame script of that world forwards (the shell's relay);
 *   --posted  the answer is posted to the main loop at default priority first (the shell's queue);
 *   --worker  the call and then its answer each go to one worker thread, which posts a step to the
 *             main loop at default priority and waits for it to run (the shell's page-call worker:
 *             four thread hand-overs per call instead of one post).
 *   --contract the page side and the answer take the shell's form (implies --relay): the page
 *             awaits a promise settled by a registered callback, sends the shell's envelope for a
 *             reportActivity as JSON text in the DOM event, the relay adds the shell's fields
 *             (key, window, length, origin, URL) and posts them as one text, this program reads
 *             it as one text as the shell's backend does, and answers with a script of the shell's reply
 *             form (nonce check, callback id and value written into it, so every call's script
 *             text is new). What is left between this and the shell is the shell itself: the
 *             gate, the page-call dispatch and the command.
 *
 *   bare_roundtrip [calls] [--relay] [--posted] [--worker] [--contract]
 *                                                 (default 10000; prints one JSON line and exits) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Both pages' statistics of the samples, as the shell's benchmark page computes them. */
#define STATS_SCRIPT                                                                                                    \
    "function stats(values) {\n"                                                                                        \
    "  const sorted = Array.from(values).sort((a, b) => a - b);\n"                                                      \
    "  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];\n"                      \
    "  let step = Infinity;\n"                                                                                          \
    "  for (let k = 1; k < sorted.length; k++) { const d = sorted[k] - sorted[k - 1]; if (d > 1e-6 && d < step) step = " \
    "d; }\n"                                                                                                            \
    "  return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1], clockStepMs: step,\n"                   \
    "           isolated: self.crossOriginIsolated === true };\n"                                                       \
    "}\n"

static const char* kPage =
    "<!doctype html><html><body><script>\n"
    "'use strict';\n"
    "const N = %d;\n"
    "const samples = new Float64Array(N);\n"
    "let i = 0, t0 = 0;\n"
    "function post(value) { %s }\n"
    "function send() { t0 = performance.now(); post(i); }\n"
    STATS_SCRIPT
    "window.__reply = function () {\n"
    "  samples[i++] = performance.now() - t0;\n"
    "  if (i < N) { send(); return; }\n"
    "  post(JSON.stringify(stats(samples)));\n"
    "};\n"
    "send();\n"
    "</script></body></html>";

/* The --contract page: the same loop and statistics, the page side in the shell's form. */
static const char* kContractPage =
    "<!doctype html><html><body><script>\n"
    "'use strict';\n"
    "const N = %d;\n"
    "const samples = new Float64Array(N);\n"
    "const bytes = new Uint8Array(16); crypto.getRandomValues(bytes);\n"
    "let nonce = ''; for (const b of bytes) nonce += (b < 16 ? '0' : '') + b.toString(16);\n"
    "const callbacks = new Map(); let nextId = 1;\n"
    "const internals = Object.create(null);\n"
    "Object.defineProperty(internals, '__TARNWICK_DOCUMENT_NONCE__', { value: nonce });\n"
    "Object.defineProperty(internals, 'runCallback', { value: function (id, value) {\n"
    "  const callback = callbacks.get(id); if (callback === undefined) return; callbacks.delete(id); callback(value); } });\n"
    "Object.defineProperty(window, '__TARNWICK_INTERNALS__', { value: internals });\n"
    "const report = { protocolVersion: 1, documentSessionId: '0b7d3f0e-3c1a-4d2b-9f1e-8a6c5d4e3f21', sequence: 2,\n"
    "                 ready: true, knowledge: 'known', busyReasons: [] };\n"
    "function call() {\n"
    "  return new Promise(function (resolve, reject) {\n"
    "    const success = nextId++, failure = nextId++;\n"
    "    callbacks.set(success, function (v) { callbacks.delete(failure); resolve(v); });\n"
    "    callbacks.set(failure, function (v) { callbacks.delete(success); reject(v); });\n"
    "    const envelope = { cmd: 'report_activity', callback: success, error: failure, payload: { report: report },\n"
    "                       options: Object.assign({}, undefined, { customProtocolIpcBlocked: true }) };\n"
    "    envelope.transportNonce = nonce;\n"
    "    document.dispatchEvent(new CustomEvent('bench-call', { detail: JSON.stringify(envelope) }));\n"
    "  });\n"
    "}\n"
    STATS_SCRIPT
    "(async function () {\n"
    "  for (let i = 0; i < N; i++) {\n"
    "    const t0 = performance.now();\n"
    "    try { await call(); } catch (e) { }\n"
    "    samples[i] = performance.now() - t0;\n"
    "  }\n"
    "  document.dispatchEvent(new CustomEvent('bench-done', { detail: JSON.stringify(stats(samples)) }));\n"
    "})();\n"
    "</script></body></html>";

/* The --contract relay: the shell relay's text for each call (its fields, then the body); the
 * statistics go as an object, which is how this program tells them apart. */
static const char* kContractRelayScript =
    "document.addEventListener('bench-call', (e) => { const d = e.detail; const url = document.URL;\n"
    "  if (url.indexOf('\\n') !== -1 || window.origin.indexOf('\\n') !== -1) return;\n"
    "  const label = typeof window.__w === 'string' ? window.__w : 'main';\n"
    "  window.webkit.messageHandlers.bench.postMessage('00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'"
    " + '\\n' + label + '\\n' + d.length + '\\n' + window.origin + '\\n' + url + '\\n' + d); }, true);\n"
    "document.addEventListener('bench-done', (e) => window.webkit.messageHandlers.bench.postMessage({ stats: e.detail }));";

static const char* kDirectPost = "window.webkit.messageHandlers.bench.postMessage(value);";
static const char* kRelayPost = "document.dispatchEvent(new CustomEvent('bench-call', { detail: value }));";
/* In the isolated world, top frame only: what the page dispatches goes on to the handler. */
static const char* kRelayScript =
    "document.addEventListener('bench-call', (e) => window.webkit.messageHandlers.bench.postMessage(e.detail));";
static const char* kWorld = "bench-relay";

typedef enum { JOB_CALL = 1, JOB_REPLY = 2 } Job;

/* One hop to the main loop at a time: the worker waits for the step it posted. */
typedef struct {
    GAsyncQueue* jobs;
    GMutex lock;
    GCond ran;
    gboolean done;
    Job job;
} Worker;

typedef struct {
    WebKitWebView* view;
    gboolean posted;
    Worker* worker;
    int calls;
    int seen;
    gint64 last;
    gint64* native; /* microseconds between consecutive messages */
    gboolean contract;
    char* script; /* --contract: this call's answer */
} Bench;

/* The page comes over loopback HTTP (a secure context) with the headers that make it
 * cross-origin isolated, as the shell's benchmark page is: without that, performance.now() steps
 * by 1 ms. */
static void serve(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
    (void)server;
    (void)path;
    (void)query;
    const char* page = data;
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "Cross-Origin-Opener-Policy", "same-origin");
    soup_message_headers_append(headers, "Cross-Origin-Embedder-Policy", "require-corp");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(message, 200, NULL);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, strlen(page));
}

static int compare(const void* a, const void* b) {
    const gint64 x = *(const gint64*)a, y = *(const gint64*)b;
    return (x > y) - (x < y);
}

static gboolean reply(gpointer data) {
    Bench* bench = data;
    const char* script = bench->script != NULL ? bench->script : "window.__reply()";
    webkit_web_view_evaluate_javascript(bench->view, script, -1, NULL, NULL, NULL, NULL, NULL);
    return G_SOURCE_REMOVE;
}

static gboolean worker_step(gpointer data) {
    Bench* bench = data;
    Worker* worker = bench->worker;
    if (worker->job == JOB_CALL) {
        /* The main-thread step of a call queues its answer, as the shell's dispatch step does. */
        g_async_queue_push(worker->jobs, GINT_TO_POINTER(JOB_REPLY));
    } else {
        reply(bench);
    }
    g_mutex_lock(&worker->lock);
    worker->done = TRUE;
    g_cond_signal(&worker->ran);
    g_mutex_unlock(&worker->lock);
    return G_SOURCE_REMOVE;
}

static gpointer work(gpointer data) {
    Bench* bench = data;
    Worker* worker = bench->worker;
    for (;;) {
        const Job job = (Job)GPOINTER_TO_INT(g_async_queue_pop(worker->jobs));
        g_mutex_lock(&worker->lock);
        worker->done = FALSE;
        worker->job = job;
        g_mutex_unlock(&worker->lock);
        g_idle_add_full(G_PRIORITY_DEFAULT, worker_step, bench, NULL);
        g_mutex_lock(&worker->lock);
        while (!worker->done) g_cond_wait(&worker->ran, &worker->lock);
        g_mutex_unlock(&worker->lock);
    }
    return NULL;
}

/* Reads the call as the shell's backend reads its relay's text (in one piece, with its length),
 * and writes the shell's answer to a refused report: the failure callback, with the nonce the
 * page sent. */
static void contract_answer(Bench* bench, JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* data = g_bytes_get_data(bytes, &size);
    char* body = g_strndup(data, size);
    g_bytes_unref(bytes);
    const char* error = strstr(body, "\"error\":");
    const char* nonce = strstr(body, "\"transportNonce\":\"");
    g_free(bench->script);
    bench->script = g_strdup_printf(
        "if (window.__TARNWICK_INTERNALS__?.__TARNWICK_DOCUMENT_NONCE__ === \"%.32s\") "
        "window.__TARNWICK_INTERNALS__.runCallback(%ld, JSON.parse(\"\\\"Activity reports must have a strictly "
        "increasing sequence\\\"\"))",
        nonce != NULL ? nonce + 18 : "", error != NULL ? strtol(error + 8, NULL, 10) : 0L);
    g_free(body);
}

static void message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager;
    Bench* bench = data;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    const gint64 now = g_get_monotonic_time();
    JSCValue* stats = NULL;
    if (bench->contract && jsc_value_is_object(value)) {
        stats = jsc_value_object_get_property(value, "stats");
        value = stats;
    } else if (bench->contract && jsc_value_is_string(value)) {
        contract_answer(bench, value);
        value = NULL;
    }
    if (value != NULL && jsc_value_is_string(value)) {
        char* page = jsc_value_to_string(value);
        const int n = bench->seen - 1;
        qsort(bench->native, (size_t)n, sizeof(gint64), compare);
        const gint64 median = bench->native[(n + 1) / 2 - 1];
        const gint64 p99 = bench->native[(99 * n + 99) / 100 - 1];
        printf("{\"calls\": %d, \"page\": %s, \"nativeMedianMs\": %.4f, \"nativeP99Ms\": %.4f}\n", bench->calls, page,
               (double)median / 1000.0, (double)p99 / 1000.0);
        fflush(stdout);
        g_free(page);
        g_clear_object(&stats);
        gtk_main_quit();
        return;
    }
    g_clear_object(&stats);
    if (bench->seen > 0) bench->native[bench->seen - 1] = now - bench->last;
    bench->last = now;
    bench->seen++;
    if (bench->worker != NULL) {
        g_async_queue_push(bench->worker->jobs, GINT_TO_POINTER(JOB_CALL));
    } else if (bench->posted) {
        g_idle_add_full(G_PRIORITY_DEFAULT, reply, bench, NULL);
    } else {
        reply(bench);
    }
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Bench bench = {0};
    gboolean relay = FALSE;
    bench.calls = 10000;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--relay") == 0) {
            relay = TRUE;
        } else if (strcmp(argv[i], "--posted") == 0) {
            bench.posted = TRUE;
        } else if (strcmp(argv[i], "--contract") == 0) {
            bench.contract = TRUE;
            relay = TRUE;
        } else if (strcmp(argv[i], "--worker") == 0) {
            bench.worker = g_new0(Worker, 1);
        } else {
            bench.calls = atoi(argv[i]);
        }
    }
    if (bench.calls < 2) bench.calls = 2;
    bench.native = g_new0(gint64, bench.calls);
    if (bench.worker != NULL) {
        bench.worker->jobs = g_async_queue_new();
        g_mutex_init(&bench.worker->lock);
        g_cond_init(&bench.worker->ran);
        g_thread_unref(g_thread_new("bench-worker", work, &bench));
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (relay) {
        webkit_user_content_manager_register_script_message_handler_in_world(content, "bench", kWorld);
        WebKitUserScript* script =
            webkit_user_script_new_for_world(bench.contract ? kContractRelayScript : kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    } else {
        webkit_user_content_manager_register_script_message_handler(content, "bench");
    }
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(message), &bench);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare round trip");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    bench.view = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);

    char* page = bench.contract ? g_strdup_printf(kContractPage, bench.calls)
                                : g_strdup_printf(kPage, bench.calls, relay ? kRelayPost : kDirectPost);
    SoupServer* server = soup_server_new(NULL, NULL);
    soup_server_add_handler(server, "/", serve, page, NULL);
    GError* error = NULL;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        fprintf(stderr, "bare_roundtrip: cannot listen on loopback: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    char* url = g_strdup_printf("http://localhost:%d/", g_uri_get_port(uris->data));
    g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
    webkit_web_view_load_uri(bench.view, url);
    g_free(url);
    gtk_main();
    g_object_unref(server);
    g_free(page);
    g_free(bench.native);
    g_free(bench.script);
    return 0;
}
