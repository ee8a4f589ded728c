#include "platform/gtk/print_flow.hpp"

#include <string>
#include <utility>

#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/window_groups.hpp"

namespace tarnwick::gtk {

namespace {

// The same sentences the portable print session shows.
constexpr const char* kMainThreadRequired = "Printing requires the main thread";
constexpr const char* kWindowUnavailable = "The generated-document window is unavailable";
constexpr const char* kDialogOpen = "Finish the current native dialog before printing";

constexpr const char* kOperationKey = "tarnwick-print-operation";
constexpr const char* kFlowKey = "tarnwick-print-flow";

int running_flows = 0;

class Flow {
public:
    Flow(WebKitWebView* view, GtkWindow* window, WebKitPrintOperation* operation, std::function<void(bool)> done)
        : done_(std::move(done)), view_(view), window_(window), operation_(operation) {
        ++running_flows;
        g_object_add_weak_pointer(as<GObject>(view_), as_slot(&view_));
        g_object_add_weak_pointer(as<GObject>(window_), as_slot(&window_));
        view_gone_ = connect(view_, "destroy", &Flow::torn_down, this);
        window_gone_ = connect(window_, "destroy", &Flow::torn_down, this);
    }
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;
    ~Flow() {
        --running_flows;
        close_dialog();
        if (view_ != nullptr) {
            g_signal_handler_disconnect(view_, view_gone_);
            g_object_remove_weak_pointer(as<GObject>(view_), as_slot(&view_));
        }
        if (window_ != nullptr) {
            g_signal_handler_disconnect(window_, window_gone_);
            g_object_remove_weak_pointer(as<GObject>(window_), as_slot(&window_));
        }
    }

    void show_dialog() {
        GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, window_);
        dialog_ = Owned<GtkWidget>::ref(widget);
        auto* dialog = as<GtkPrintUnixDialog>(widget);
        if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation_)) {
            gtk_print_unix_dialog_set_settings(dialog, settings);
        }
        if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation_)) {
            gtk_print_unix_dialog_set_page_setup(dialog, setup);
        }
        // What WebKit's own dialog offers; no preview, which would need a viewer of its own.
        gtk_print_unix_dialog_set_manual_capabilities(
            dialog, static_cast<GtkPrintCapabilities>(
                        GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                        GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES |
                        GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
        gtk_window_set_modal(as<GtkWindow>(widget), TRUE);
        gtk_window_set_destroy_with_parent(as<GtkWindow>(widget), TRUE);
        mark_print_dialog(widget);
        response_ = connect(widget, "response", &Flow::responded, this);
        gtk_widget_show(widget);
    }

private:
    static gpointer* as_slot(void* pointer) { return static_cast<gpointer*>(pointer); }

    void close_dialog() {
        if (!dialog_) return;
        g_signal_handler_disconnect(dialog_.get(), response_);
        gtk_widget_destroy(dialog_.get());
        dialog_.reset();
    }

    // Lets go of the operation; the flow (this) goes with it unless WebKit still prints.
    void end() {
        if (view_ != nullptr) g_object_set_data(as<GObject>(view_), kOperationKey, nullptr);
    }

    // Ends the flow and then answers, so nothing here is touched after the answer.
    void answer(bool success) {
        auto done = std::exchange(done_, nullptr);
        end();
        if (done) done(success);
    }

    static void responded(GtkDialog* dialog, gint response, gpointer data) {
        auto* self = static_cast<Flow*>(data);
        if (response != GTK_RESPONSE_OK || self->view_ == nullptr) {
            self->answer(false);
            return;
        }
        auto* unix_dialog = as<GtkPrintUnixDialog>(dialog);
        Owned<GtkPrintSettings> settings =
            Owned<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(unix_dialog));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
            gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
        }
        webkit_print_operation_set_print_settings(self->operation_, settings.get());
        if (GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix_dialog)) {
            webkit_print_operation_set_page_setup(self->operation_, setup);
        }
        self->close_dialog();
        connect(self->operation_, "failed", &Flow::failed, self);
        connect(self->operation_, "finished", &Flow::finished, self);
        webkit_print_operation_print(self->operation_);
    }

    static void failed(WebKitPrintOperation* /*operation*/, GError* /*error*/, gpointer data) {
        static_cast<Flow*>(data)->failed_ = true;
    }

    // WebKit emits "finished" after "failed" too.
    static void finished(WebKitPrintOperation* /*operation*/, gpointer data) {
        auto* self = static_cast<Flow*>(data);
        self->answer(!self->failed_);
    }

    // The webview or its window is being destroyed: the print cannot go on. `done` is left to go
    // with the flow, uncalled; the portable side treats that as a print that never reported.
    static void torn_down(GtkWidget* /*widget*/, gpointer data) {
        auto* self = static_cast<Flow*>(data);
        self->close_dialog();
        self->end();
    }

    std::function<void(bool)> done_;
    WebKitWebView* view_;
    GtkWindow* window_;
    WebKitPrintOperation* operation_;  // owns this flow, so it outlives it
    Owned<GtkWidget> dialog_;
    gulong response_ = 0;
    gulong view_gone_ = 0;
    gulong window_gone_ = 0;
    bool failed_ = false;
};

void free_flow(gpointer flow) { delete static_cast<Flow*>(flow); }

// A modal dialog already on the window (a box, a file chooser): printing would stack a second
// one over it.
bool dialog_attached(GtkWindow* window) {
    GList* toplevels = gtk_window_list_toplevels();
    bool attached = false;
    for (GList* item = toplevels; item != nullptr && !attached; item = item->next) {
        auto* candidate = static_cast<GtkWindow*>(item->data);
        attached = candidate != window && gtk_window_get_transient_for(candidate) == window &&
                   gtk_window_get_modal(candidate) && gtk_widget_get_visible(as<GtkWidget>(candidate));
    }
    g_list_free(toplevels);
    return attached;
}

gboolean swallow_print(WebKitWebView* /*view*/, WebKitPrintOperation* /*operation*/, gpointer /*data*/) { return TRUE; }

}  // namespace

Result<void> start_print(WebKitWebView* view, GtkWindow* window, std::function<void(bool)> done) {
    if (!on_main_thread()) return fail(kMainThreadRequired);
    if (view == nullptr || window == nullptr) return fail(kWindowUnavailable);
    if (print_running() || g_object_get_data(as<GObject>(view), kOperationKey) != nullptr || dialog_attached(window)) {
        return fail(kDialogOpen);
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    auto* flow = new Flow(view, window, operation, std::move(done));
    g_object_set_data_full(as<GObject>(operation), kFlowKey, flow, &free_flow);
    // The view takes over our reference: the operation lives while the view does.
    g_object_set_data_full(as<GObject>(view), kOperationKey, operation, &g_object_unref);
    flow->show_dialog();
    return {};
}

bool print_running() {
    assert_main_thread();
    return running_flows > 0;
}

void refuse_page_prints(WebKitWebView* view) { connect(view, "print", &swallow_print, nullptr); }

}  // namespace tarnwick::gtk
