// The admissions of what runs beside the main document: document windows, the one download, the
// one print and the update download. Each marks its part of the record in the same step as its
// verdict, so no other admission can slip in between.
#include <utility>

#include "core/saturating.hpp"
#include "model/lifecycle.hpp"
#include "platform/window.hpp"

namespace tarnwick::lifecycle {

namespace {

Unexpected refuse(std::string_view text) { return fail(std::string(text)); }

}  // namespace

Result<std::optional<Pending>> ActivityState::begin_auxiliary(std::string label) {
    if (committed || native_operation_running() || auxiliary_windows.size() >= kMaxDocumentWindows) {
        return refuse(kDocumentWindowRefused);
    }
    auxiliary_windows.insert(std::move(label));
    generation_ = saturating_increment(generation_);
    approval.reset();
    navigation_approval_.reset();
    return std::exchange(pending, std::nullopt);
}

void ActivityState::close_auxiliary(std::string_view label) {
    const auto found = auxiliary_windows.find(label);
    if (found == auxiliary_windows.end()) return;
    auxiliary_windows.erase(found);
    generation_ = saturating_increment(generation_);
    approval.reset();
}

Result<std::optional<Pending>> ActivityState::begin_native_download() {
    if (committed || native_operation_running()) return refuse(kDownloadRefused);
    approval.reset();
    download_busy = true;
    navigation_approval_.reset();
    return std::exchange(pending, std::nullopt);
}

void ActivityState::end_native_download() { download_busy = false; }

Result<void> ActivityState::begin_print(std::string_view label) {
    // Only a document window prints, and only one the record counts as open: the main and
    // support windows never print from a page.
    const bool document_window = label.starts_with(platform::kDocumentWindowLabelPrefix);
    if (!document_window || !auxiliary_windows.contains(label)) return refuse(kNotDocumentWindow);
    if (committed || native_operation_running()) return refuse(kNativeOperationRunning);
    print_busy = true;
    approval.reset();
    return {};
}

void ActivityState::end_print() { print_busy = false; }

bool ActivityState::update_rule_allows() const noexcept {
    // The update's own mark is not tested here: the running transfer asks this too.
    if (download_busy || print_busy || committed || document_window_open()) return false;
    if (nothing_loaded()) return true;
    // The update does not touch the page, so unsaved work alone does not hold it back.
    if (!last_activity || !last_activity->ready) return false;
    for (const BusyReason reason : last_activity->busy_reasons) {
        if (reason != BusyReason::unsaved_work) return false;
    }
    return true;
}

bool ActivityState::update_download_allowed() const noexcept { return !update_busy && update_rule_allows(); }

bool ActivityState::update_transfer_allowed() const noexcept { return update_rule_allows(); }

UpdateStart ActivityState::begin_update_download() {
    if (!update_download_allowed()) return {};
    update_busy = true;
    approval.reset();
    return UpdateStart{true, std::exchange(pending, std::nullopt)};
}

void ActivityState::end_update_download() { update_busy = false; }

}  // namespace tarnwick::lifecycle
