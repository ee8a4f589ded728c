// The print flow against a real display: the dialog it shows, its answers, and a print torn
// down under it. Each test owns the process's GTK, so tests/e2e/test_backend.py runs each in a
// process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/print_flow.hpp"

namespace tarnwick::gtk {
namespace {

// The error text start_print gives when it has no view to print. The first test compares it
// exactly, so a change to the message has to be made here as well.
constexpr const char* kUnavailable = "The generated-document window is unavailable";
// The error text start_print gives while a print is already running. The first test compares it
// with the refused second start.
constexpr const char* kDialogOpen = "Finish the current native dialog before printing";

// GTK on this thread, which owns the default main context as the desktop's main thread does.
class PrintFlow : public ::testing::Test {
protected:
    // gtk_init ends the process when no display can be opened. The window is shown with the web
    // view inside it before any test runs, so the dialog has a realised parent to be transient
    // for.
    PrintFlow() {
        gtk_init(nullptr, nullptr);
        g_main_context_acquire(g_main_context_default());
        window = as<GtkWindow>(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        view = as<WebKitWebView>(webkit_web_view_new());
        gtk_container_add(as<GtkContainer>(window), as<GtkWidget>(view));
        gtk_window_set_default_size(window, 640, 480);
        gtk_widget_show_all(as<GtkWidget>(window));
    }
    // The window is null when a test destroyed it itself, so it is not destroyed twice. Releasing
    // the context pairs with the acquire in the constructor.
    ~PrintFlow() override {
        if (window != nullptr) gtk_widget_destroy(as<GtkWidget>(window));
        g_main_context_release(g_main_context_default());
    }

    // Runs the loop until the check holds; false after the limit.
    static bool spin_until(const std::function<bool()>& check, int seconds = 30) {
        // The deadline is in microseconds: the default of 30 seconds puts it 30,000,000 µs past
        // now. Widening to gint64 before the multiply keeps large limits from overflowing int.
        const gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
        while (!check()) {
            if (g_get_monotonic_time() > deadline) return false;
            // One non-blocking iteration per check, then a 1 ms sleep. The condition is tested
            // again after each dispatched source, not only after the queue drains.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        return true;
    }

    // The visible print dialog on the test window, or null.
    GtkWidget* dialog() const {
        // The list is new, but its widgets carry no extra reference, so only the list is freed
        // below.
        GList* all = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* item = all; item != nullptr; item = item->next) {
            auto* candidate = static_cast<GtkWidget*>(item->data);
            // Any visible GtkPrintUnixDialog among the toplevels matches. When several do, the
            // last one in the list is returned.
            if (g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(candidate), GTK_TYPE_PRINT_UNIX_DIALOG) !=
                    FALSE &&
                gtk_widget_get_visible(candidate) != FALSE) {
                found = candidate;
            }
        }
        g_list_free(all);
        return found;
    }

    std::function<void(bool)> recorder() {
        // Each recorder keeps a copy of token, so token.use_count() minus one is the number of
        // recorders still held somewhere. The tests read that count to see whether the print flow
        // has let go of its callback.
        return [this, alive = token](bool success) { answer = success; };
    }

    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Empty until a recorder runs. std::nullopt after a print has ended means the callback was
    // dropped without being called.
    std::optional<bool> answer;
    std::shared_ptr<int> token = std::make_shared<int>(0);  // held by every recorder
};

TEST_F(PrintFlow, ShowsOneModalDialogAndCancelAnswersFalse) {
    // A null view is refused before any dialog appears.
    const auto missing = start_print(nullptr, window, recorder());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), kUnavailable);

    ASSERT_TRUE(start_print(view, window, recorder()));
    EXPECT_TRUE(print_running());
    GtkWidget* shown = dialog();
    ASSERT_NE(shown, nullptr);
    // The dialog must be transient for the test window and modal to it.
    EXPECT_EQ(gtk_window_get_transient_for(as<GtkWindow>(shown)), window);
    EXPECT_TRUE(gtk_window_get_modal(as<GtkWindow>(shown)));

    // A second start while the first dialog is up is refused.
    const auto second = start_print(view, window, recorder());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kDialogOpen);

    // The answer is checked without spinning the loop, so the cancel has to be delivered during
    // this response emission.
    gtk_dialog_response(as<GtkDialog>(shown), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_FALSE(print_running());
    EXPECT_EQ(dialog(), nullptr);
    // The fixture's own copy is the only one left. The recorders of the refused starts and of the
    // cancelled print have all been released.
    EXPECT_EQ(token.use_count(), 1) << "nothing of the print is left holding the answer";
    ASSERT_TRUE(start_print(view, window, recorder())) << "a new print can start";
}

TEST_F(PrintFlow, ADestroyedWindowDropsTheAnswerUncalled) {
    ASSERT_TRUE(start_print(view, window, recorder()));
    ASSERT_NE(dialog(), nullptr);
    // The window is set to null so that the fixture destructor does not destroy it again.
    gtk_widget_destroy(as<GtkWidget>(window));
    window = nullptr;
    // Tearing the print down may take loop iterations, so the test waits up to 10 seconds for
    // every recorder to be released.
    ASSERT_TRUE(spin_until([this] { return token.use_count() == 1; }, 10));
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(print_running());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(PrintFlow, PrintsTheDocumentToTheChosenFile) {
    bool loaded = false;
    // The unary plus turns the captureless lambda into a plain function pointer that GCallback can
    // hold. The lambda sets the local flag through the data pointer.
    g_signal_connect_data(view, "load-changed",
                          reinterpret_cast<GCallback>(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                              if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                          }),
                          &loaded, nullptr, static_cast<GConnectFlags>(0));
    webkit_web_view_load_html(view, "<p>Invoice 4711 from Tarnwick</p>", "about:blank");
    // The test waits for the load to finish so that the print has the paragraph to render.
    ASSERT_TRUE(spin_until([&loaded] { return loaded; }));

    char folder[] = "/tmp/tarnwick-print-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer in place, so folder then names the created
    // directory.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pdf = std::string(folder) + "/document.pdf";

    ASSERT_TRUE(start_print(view, window, recorder()));
    GtkWidget* shown = dialog();
    ASSERT_NE(shown, nullptr);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, ("file://" + pdf).c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_unix_dialog_set_settings(as<GtkPrintUnixDialog>(shown), settings);
    g_object_unref(settings);
    // The selected printer is polled because the dialog may select "Print to File" only after its
    // printer list fills in.
    ASSERT_TRUE(spin_until([shown] {
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(as<GtkPrintUnixDialog>(shown));
        return printer != nullptr && std::string(gtk_printer_get_name(printer)) == "Print to File";
    }));
    gtk_dialog_response(as<GtkDialog>(shown), GTK_RESPONSE_OK);
    // Rendering and writing the PDF happen while the loop runs, so up to 60 seconds are allowed.
    ASSERT_TRUE(spin_until([this] { return answer.has_value(); }, 60));
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_FALSE(print_running());

    std::ifstream printed(pdf, std::ios::binary);
    std::string header(5, '\0');
    // Every PDF file begins with the five bytes "%PDF-". A missing or empty file leaves the header
    // as zero bytes and fails the comparison.
    printed.read(header.data(), 5);
    EXPECT_EQ(header, "%PDF-");

    // The text check needs poppler's pdftotext; without it the PDF header is all we can see.
    const std::string text_file = std::string(folder) + "/document.txt";
    const std::string command = "pdftotext '" + pdf + "' '" + text_file + "' 2>/dev/null";
    // A non-zero status means pdftotext is missing or failed. The test then returns without
    // failing, having checked only the header.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "pdftotext is unavailable: the printed text was not checked\n");
        return;
    }
    std::ifstream in(text_file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Invoice 4711 from Tarnwick"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tarnwick::gtk
