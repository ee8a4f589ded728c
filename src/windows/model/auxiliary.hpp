// Generated-document windows: the printable documents (quotes, invoices, reports) the hosted
// page opens with window.open on "about:blank" or on a blob URL of its own origin. Each is a
// window labelled "aux-" + a UUID, counted by the lifecycle record (three at most), showing
// only generated content.
//
// The decisions here are plain functions of their inputs; the window flow that acts on them is
// windows/document_windows. Both keep the namespace auxiliary, the name under which the
// lifecycle record counts these windows (ActivityState::auxiliary_windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick::auxiliary {

// "Tarnwick — Document", with an em dash.
inline constexpr const char* kTitle = "Tarnwick \u2014 Document";
inline constexpr int kWidth = 960;
inline constexpr int kHeight = 720;
inline constexpr int kMinWidth = 480;
inline constexpr int kMinHeight = 360;

inline constexpr const char* kBuildFailed =
    "The generated document window could not be opened. Use the application's download action or your browser.";
inline constexpr const char* kProcessLost =
    "A document window stopped working and was closed. Open the document again from the application to view or "
    "print it.";
inline constexpr const char* kFilterRefused =
    "This document window can display generated content only. Provider setup and other pages require the hosted "
    "application in your browser.";

// platform::kDocumentWindowLabelPrefix ("aux-") followed by the UUID text.
std::string label(std::string_view uuid_text);

// What the main window does with a page's request for a new window.
enum class NewWindow {
    document_window,  // a generated document: open a document window for it
    refused,          // nothing may open it: the popup text
    external,         // any other address: offered to the browser
};
NewWindow new_window_kind(std::string_view url_text);

// The document window's navigation filter.
enum class FilterVerdict { allow, refuse_silently, refuse_with_notice };
// While the window's own print runs every navigation is refused without a word (the print
// dialog is what the user is looking at); otherwise generated content is allowed and anything
// else refused with kFilterRefused.
FilterVerdict document_filter(std::string_view url_text, bool printing);

// The lifecycle's answer to a new document window.
struct Admission {
    enum class Kind { admitted, refused, unavailable } kind = Kind::unavailable;
    std::string refusal;  // refused: the lifecycle's text, for the user
    // admitted while the page's challenge was open: the challenge was taken and the page must
    // be told it is withdrawn, with these ids.
    std::optional<std::string> released_challenge;
    std::string document_session_id;
};

// Registers the window's label in the lifecycle record (lifecycle lock held only for that).
// A poisoned lock answers unavailable and registers nothing.
Admission admit(GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string label);

// Unregisters the label. A poisoned lock leaves it registered: better a reload refused than
// one allowed over an open document.
void closed(GuardedMutex<lifecycle::ActivityState>& lifecycle, std::string_view label);

// The document guard, run at document start in the window's top frame. It routes the page's
// print() through the "print_document" command, one print at a time (a second call gets the
// first call's promise), and holds back close() while a print runs: the close happens after a
// print that ended with an answer, and is dropped after one that was rejected.
std::string guard_script();

}  // namespace tarnwick::auxiliary
