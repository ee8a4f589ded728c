/*
 * Sorts a generated-document window's URLs into verdicts, registers and unregisters its label in
 * the lifecycle record, and supplies the print guard injected into it. A URL that does not parse
 * is treated as neither generated content nor an external address, so it is refused. The lifecycle
 * functions hold the lock only for the single record call, and a poisoned lock changes nothing in
 * the record.
 */
#include "windows/model/auxiliary.hpp"

#include <utility>

#include "core/url.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"
#include "platform/window.hpp"

namespace tarnwick::auxiliary {

namespace {

// An unparseable URL is not generated content, so document_filter refuses it with the notice.
bool generated_content(std::string_view url_text) {
    const auto parsed = url::parse(url_text);
    return parsed && navigation::auxiliary_url(*parsed);
}

// The guard stops in subframes and when the desktop API object is missing. It keeps the page's
// original close so the replacement can still call it. pending is cleared in a trailing then
// however the print ends, so a rejected print frees the next call. closeRequested is reset after
// every print, so a close asked for during a failed print is dropped.
constexpr std::string_view kGuardScript = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var api = window.__TARNWICK_API__;
  if (api === undefined || api === null) return;
  var invoke = api.invoke;
  var pending = null;
  var closeRequested = false;
  var close = window.close.bind(window);
  window.print = function () {
    if (pending !== null) return pending;
    var completed = false;
    pending = invoke("print_document", {});
    pending.then(function () { completed = true; }, function () {}).then(function () {
      pending = null;
      if (closeRequested && completed) close();
      closeRequested = false;
    });
    return pending;
  };
  window.close = function () {
    if (pending !== null) {
      closeRequested = true;
      return;
    }
    close();
  };
})();
)JS";

}  // namespace

std::string label(std::string_view uuid_text) {
    std::string made(platform::kDocumentWindowLabelPrefix);
    made += uuid_text;
    return made;
}

// The generated-content test runs before the classifier, so "about:blank" and the application's
// own blobs never reach classify. Only a parsed URL that the classifier does not block is offered
// to the browser.
NewWindow new_window_kind(std::string_view url_text) {
    const auto parsed = url::parse(url_text);
    if (!parsed) return NewWindow::refused;
    if (navigation::auxiliary_url(*parsed)) return NewWindow::document_window;
    if (navigation::classify(*parsed, config::app_origin()) == navigation::UrlClass::blocked) return NewWindow::refused;
    return NewWindow::external;
}

// printing is checked first, so even generated content is refused while the print runs.
FilterVerdict document_filter(std::string_view url_text, bool printing) {
    if (printing) return FilterVerdict::refuse_silently;
    return generated_content(url_text) ? FilterVerdict::allow : FilterVerdict::refuse_with_notice;
}

// The admission starts as unavailable and is returned unchanged on a poisoned lock. When
// begin_auxiliary yields a challenge, its id and the document session id are both read under the
// same lock, so they describe the same state.
Admission admit(GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string label) {
    Admission admission;
    auto activity = lifecycle.lock();
    if (activity.poisoned()) return admission;
    auto begun = activity->begin_auxiliary(std::move(label));
    if (!begun) {
        admission.kind = Admission::Kind::refused;
        admission.refusal = begun.error();
        return admission;
    }
    admission.kind = Admission::Kind::admitted;
    if (*begun) {
        admission.released_challenge = std::move((*begun)->id);
        admission.document_session_id = activity->document_session_id;
    }
    return admission;
}

// Nothing is reported back: on a poisoned lock the label simply stays counted.
void closed(GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string_view label) {
    auto activity = lifecycle.lock();
    if (!activity.poisoned()) activity->close_auxiliary(label);
}

std::string guard_script() { return std::string(kGuardScript); }

}  // namespace tarnwick::auxiliary
