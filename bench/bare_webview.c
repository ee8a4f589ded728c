/* The least a WebKitGTK application can be: one window of the shell's size with one webview in the
 * default web context. What it costs to start, to load a page and to keep is the floor the shell is
 * measured against (bench/startup.sh).
 *
 *   bare_webview [URL [CERT.pem [HOST]]]
 *
 * loads URL (about:blank without one); with CERT.pem, that certificate is accepted for HOST
 * (default "localhost"), exactly as the dev shell pins its fixture certificate. Every other TLS
 * error still fails the load (the default policy). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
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
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
