/*
 * Folds one answer per requested media device into a single verdict. The first denial settles
 * false at once, and true comes only after every device has been allowed. Answers that repeat,
 * come after settling or name an unknown device are ignored.
 */
#include "windows/model/media_permissions.hpp"

#include <memory>
#include <utility>

namespace tarnwick::media_permissions {

std::optional<bool> Pending::answer(std::size_t device, bool granted) {
    // With two devices, allowing device 0 gives nothing yet, and then allowing device 1 gives
    // true.
    if (settled_ || device >= answered_.size() || answered_[device]) return std::nullopt;
    answered_[device] = true;
    if (!granted) {
        settled_ = true;
        return false;
    }
    if (++allowed_ < answered_.size()) return std::nullopt;
    settled_ = true;
    return true;
}

void ask_each(const std::vector<platform::MediaKind>& kinds, const Ask& ask, std::function<void(bool)> done) {
    // An empty request is denied at once.
    if (kinds.empty()) {
        done(false);
        return;
    }
    struct Held {
        Pending pending;
        std::function<void(bool)> done;
    };
    // The shared holder keeps the tally and done alive for however late each callback arrives.
    // Pending settles once, so done runs at most once.
    auto held = std::make_shared<Held>(Held{Pending(kinds.size()), std::move(done)});
    for (std::size_t device = 0; device < kinds.size(); ++device) {
        ask(kinds[device], [held, device](bool granted) {
            if (const auto verdict = held->pending.answer(device, granted)) held->done(*verdict);
        });
    }
}

}  // namespace tarnwick::media_permissions
