/*
 * Holds at most one pending print callback: start records the window and keeps the callback,
 * answer delivers the user's result, and drop discards it unanswered.
 */
#include "fake/fake_printer.hpp"

#include <utility>

namespace tarnwick::fake {

Result<void> FakePrinter::start(platform::Window& window, std::function<void(bool)> done) {
    if (refuse) return fail(*refuse);
    if (done_) return fail("Finish the current native dialog before printing");
    started.push_back(window.label());
    done_ = std::move(done);
    return {};
}

bool FakePrinter::answer(bool success) {
    if (!done_) return false;
    // Cleared before the call, so the callback may start a new print.
    auto done = std::exchange(done_, nullptr);
    done(success);
    return true;
}

bool FakePrinter::drop() {
    if (!done_) return false;
    done_ = nullptr;
    return true;
}

}  // namespace tarnwick::fake
