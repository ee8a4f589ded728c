#include "windows/printing.hpp"

#include <utility>

#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "windows/document_windows.hpp"

namespace tarnwick::printing {

namespace {

GuardedMutex<lifecycle::ActivityState>& lifecycle_lock(App& app) { return app.state<ShellState>().activity; }

// The main-thread part of a print: starts the dialog with a completion that ends the session
// before the page hears the result, so print busy is clear by the time the page could act.
void start_step(App& app, platform::DocumentPrinter& printer, const std::string& label, const std::string& id,
                Sender sender) {
    auto window = app.window(label);
    Result<void> started = fail(std::string(kWindowUnavailable));
    if (window && window->alive()) {
        started = printer.start(*window, [&app, id, sender](bool success) mutable {
            finish(app, id);
            (void)sender.try_send(success);
        });
    }
    if (!started) {
        finish(app, id);
        (void)sender.try_send(fail(started.error()));
    }
}

}  // namespace

void finish(App& app, std::string_view id) {
    if (auto label = finish(app.state<PrintState>(), lifecycle_lock(app), id)) {
        auxiliary::close_later(app, std::move(*label));
    }
}

Outcome own_document(App& app, platform::DocumentPrinter& printer, const std::string& label) {
    auto begun = begin(app.state<PrintState>(), lifecycle_lock(app), label);
    if (!begun) return fail(std::move(begun).error());
    const std::string id = std::move(*begun);

    auto [sender, receiver] = channel();
    const bool posted = app.post([&printer, label, id, step_sender = std::move(sender)](App& a) {
        start_step(a, printer, label, id, step_sender);
    });
    if (!posted) {
        finish(app, id);
        return fail(std::string(kCouldNotStart));
    }
    if (auto outcome = receiver.wait()) return std::move(*outcome);
    // The print went away without a word (its operation or webview was destroyed first). The
    // session must end here, or print busy would block reload, quit, downloads and printing for
    // the rest of the run. A session that did end already is not touched: the id is stale.
    finish(app, id);
    return fail(std::string(kNoCompletion));
}

void print_document(const invoke::Call& call, platform::DocumentPrinter& printer) {
    const auto checked = empty(call.request.body);
    if (!checked) {
        call.resolve(invoke::Response::failure(checked.error()));
        return;
    }
    if (call.app == nullptr || !call.window) {
        call.resolve(invoke::Response::failure(std::string(kWindowUnavailable)));
        return;
    }
    auto outcome = own_document(*call.app, printer, call.window->label());
    if (outcome) {
        call.resolve(invoke::Response::success(json::Value(*outcome)));
        return;
    }
    notify(*call.app, outcome.error());
    call.resolve(invoke::Response::failure(outcome.error()));
}

}  // namespace tarnwick::printing
