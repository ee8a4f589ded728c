#include "windows/document_windows.hpp"

#include <utility>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "bridge/ipc_gate.hpp"
#include "core/log.hpp"
#include "core/uuid.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "windows/downloads.hpp"
#include "windows/model/auxiliary.hpp"
#include "windows/model/print_state.hpp"

namespace tarnwick::auxiliary {

namespace {

GuardedMutex<lifecycle::ActivityState>& lifecycle_lock(App& app) { return app.state<ShellState>().activity; }
printing::PrintState& prints(App& app) { return app.state<printing::PrintState>(); }

platform::DocumentWindowOptions options_for(App& app, const std::string& label) {
    platform::DocumentWindowOptions options;
    options.label = label;
    options.title = kTitle;
    options.width = kWidth;
    options.height = kHeight;
    options.min_width = kMinWidth;
    options.min_height = kMinHeight;
    options.initialization_script = guard_script();
    options.navigation = [&app, label](const std::string& url) { return navigation(app, label, url); };
    options.handlers.close_requested = [&app, label] { return close_requested(app, label); };
    options.handlers.new_window = [](platform::NewWindowRequest&) { return std::shared_ptr<platform::Window>(); };
    downloads::attach(app, options.handlers);
    options.handlers.permission = [](const std::vector<platform::MediaKind>&, const std::function<void(bool)>& answer) {
        answer(false);
    };
    options.page_close = [&app, label] { page_close(app, label); };
    options.process_lost = [&app, label] { process_lost(app, label); };
    options.destroyed = [&app, label] { closed(app, label); };
    return options;
}

}  // namespace

namespace {

// The window's first document is known: a window that a frame of another origin asked for (or
// whose origin could not be read) is closed unseen and takes none of the three places; the
// application's own window is registered, gets its message gate and is shown.
void first_document(App& app, const std::string& made, const std::string& origin) {
    app.require_main_thread("auxiliary::first_document");
    auto window = app.window(made);
    if (!window || !window->alive()) return;
    if (!config::app_origin().same_origin(origin)) {
        (void)window->close();
        return;
    }
    Admission admission = admit(lifecycle_lock(app), made);
    if (admission.kind != Admission::Kind::admitted) {
        (void)window->close();
        if (admission.kind == Admission::Kind::refused) notify(app, std::move(admission.refusal));
        return;
    }
    if (admission.released_challenge)
        guarded::release(app, admission.document_session_id, *admission.released_challenge);
    // The gate serves this window's own webview under its own label, so a call from the document
    // is judged as a document window's and answered in the document. An error inside it leaves a
    // window that shows its document but cannot print.
    platform::WebView* view = window->webview();
    if (view == nullptr) {
        closed(app, made);
        close_later(app, made);
        return;
    }
    (void)platform_ipc::install(app, *view, made);
    (void)window->show();
}

}  // namespace

std::shared_ptr<platform::Window> open(App& app, platform::NewWindowRequest& request) {
    if (!app.on_main_thread() || new_window_kind(request.url()) != NewWindow::document_window) return nullptr;
    if (lifecycle_lock(app).lock().poisoned()) return nullptr;
    const std::string made = label(uuid::v4());
    // WebKit wants the window now but does not say which frame asked for it: it is built hidden
    // and counts as a document window only once its first document shows who that was.
    platform::DocumentWindowOptions options = options_for(app, made);
    options.first_document = [&app, made](const std::string& origin) { first_document(app, made, origin); };
    auto built = request.create_document_window(options);
    if (!built || !*built) {
        notify(app, kBuildFailed);
        return nullptr;
    }
    std::shared_ptr<platform::Window> window = std::move(*built);
    if (window->webview() == nullptr) {
        close_later(app, made);
        return nullptr;
    }
    return window;
}

void closed(App& app, std::string_view label) {
    app.require_main_thread("auxiliary::closed");
    auxiliary::closed(lifecycle_lock(app), label);
}

bool close_requested(App& app, std::string_view label) {
    app.require_main_thread("auxiliary::close_requested");
    return !printing::request_close(prints(app), label);
}

void page_close(App& app, const std::string& label) {
    app.require_main_thread("auxiliary::page_close");
    if (printing::request_close(prints(app), label)) return;
    close_later(app, label);
}

void process_lost(App& app, const std::string& label) {
    app.require_main_thread("auxiliary::process_lost");
    bool shown = false;
    {
        auto activity = lifecycle_lock(app).lock();
        shown = !activity.poisoned() && activity->auxiliary_windows.contains(label);
    }
    log::line(shown ? "document window lost its web process" : "unshown document window lost its web process");
    if (shown) notify(app, kProcessLost);
    // Closed rather than left standing: nothing can come back into it, and as an open document
    // window it would keep holding up Reload and Quit.
    if (printing::request_close(prints(app), label)) return;
    close_later(app, label);
}

bool navigation(App& app, std::string_view label, const std::string& url) {
    app.require_main_thread("auxiliary::navigation");
    switch (document_filter(url, printing::active_for(prints(app), label))) {
        case FilterVerdict::allow:
            return true;
        case FilterVerdict::refuse_with_notice:
            notify(app, kFilterRefused);
            return false;
        case FilterVerdict::refuse_silently:
            break;
    }
    return false;
}

void close_later(App& app, std::string label) {
    dialogs::defer(app, [label = std::move(label)](App& a) {
        if (auto window = a.window(label)) (void)window->close();
    });
}

}  // namespace tarnwick::auxiliary
