/* The least a WebKitGTK application can be: one window of the shell's size with one webview in the
 * default web context. What it costs to start, to load a page and to keep is the floor the shell is
 * measured against (bench/startup.sh).
 *
 *   bare_webview [URL [CERT.pem [HOST]]]
 *
 * loads URL (about:blank without one); with CERT.pem, that certificate is accepted for HOST
 * (default "localhost"), exactly as the dev shell pins its fixture certificate. Every other TLS
 * error still fails the load (the default policy).
 *
 * With TARNWICK_MARKS=1 it writes the shell's start-up marks of the same steps on standard error
 * ("tarnwick-mark <seconds since the epoch> <what>", wall clock), for bench/startup.sh --breakdown. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean marks_on;

static void mark(const char* what, const char* url) {
    if (!marks_on) return;
    const gint64 now = g_get_real_time(); /* the wall clock, in microseconds */
    const size_t cut = url != NULL ? strcspn(url, "?#") : 0;
    fprintf(stderr, "tarnwick-mark %lld.%06lld %s%s%.*s\n", (long long)(now / 1000000), (long long)(now % 1000000),
            what, url != NULL ? " " : "", (int)cut, url != NULL ? url : "");
    fflush(stderr);
}

static gboolean mapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
    (void)widget, (void)event, (void)data;
    mark("window mapped", NULL);
    return FALSE;
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    static const char* const names[] = {"load started", "load redirected", "load committed", "load finished"};
    (void)data;
    if ((unsigned)event < 4) mark(names[event], webkit_web_view_get_uri(view));
}

int main(int argc, char** argv) {
    const char* marks = getenv("TARNWICK_MARKS");
    marks_on = marks != NULL && strcmp(marks, "1") == 0;
    mark("main", NULL);
    gtk_init(&argc, &argv);
    mark("application started", NULL);
    const char* url = argc > 1 ? argv[1] : "about:blank";
    if (argc > 2) {
        GError* error = NULL;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (certificate == NULL) {
            fprintf(stderr, "bare_webview: cannot read %s: %s\n", argv[2], error->message);
            g_error_free(error);
            return 2;
        }
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate,
                                                          argc > 3 ? argv[3] : "localhost");
        g_object_unref(certificate);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebView");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new();
    mark("webview made", NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (marks_on) {
        g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
        g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    }
    mark("load_uri on the main thread:", url);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    mark("window shown", NULL);
    gtk_main();
    return 0;
}
