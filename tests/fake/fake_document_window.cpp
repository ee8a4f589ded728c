/*
 * Builds a document window on the fake desktop for a page's new-window request, recording the
 * asked options first so even failed builds show them. A window waiting for its first document
 * starts hidden, and its origin is reported later from a posted task.
 */
#include "fake/fake_document_window.hpp"

namespace tarnwick::fake {

Result<std::shared_ptr<platform::Window>> FakeNewWindowRequest::create_document_window(
    const platform::DocumentWindowOptions& asked) {
    options = asked;
    if (fail_build) return fail("The document window could not be built.");
    FakeWindow& window = desktop_.add_window(asked.label);
    window.title = asked.title;
    auto handle = desktop_.window(asked.label);
    if (!handle) return fail("The document window could not be built.");
    window.visible = !asked.first_document;
    if (view_gone) window.alive_ = false;
    if (asked.first_document) {
        (void)desktop_.post(
            [report = asked.first_document, origin = first_origin.value_or(desktop_.page_origin)] { report(origin); });
    }
    return handle;
}

}  // namespace tarnwick::fake
