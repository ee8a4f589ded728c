/*
 * Records whether a process activity is held and why it began; every accessor takes the same
 * mutex, so token() returns a consistent copy.
 */
#include "platform/gtk/process_activity.hpp"

#include "core/log.hpp"

namespace tarnwick::gtk {

bool HeldProcessActivity::active() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return token_.has_value();
}

void HeldProcessActivity::begin(const std::string& reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Beginning while already active replaces the reason; end while inactive only logs.
    token_ = Token{reason};
    log::line("process activity begun: " + reason);
}

void HeldProcessActivity::end() {
    std::lock_guard<std::mutex> guard(mutex_);
    token_.reset();
    log::line("process activity ended");
}

std::optional<HeldProcessActivity::Token> HeldProcessActivity::token() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return token_;
}

}  // namespace tarnwick::gtk
