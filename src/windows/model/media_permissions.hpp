// One camera or microphone request of a page, answered device by device.
//
// The engine asks once for every device a page wants (camera and microphone together, say);
// the shell asks the user once per device. The request is granted only when every device asked
// for was allowed, so it is held until the last answer; one refusal settles it at once, since
// no later answer can turn it into a grant.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/window.hpp"

namespace tarnwick::media_permissions {

class Pending {
public:
    // A request for this many devices; with none it can never be granted.
    explicit Pending(std::size_t devices) : answered_(devices, false) {}

    // Records the answer for the device (0 .. devices - 1). Gives the verdict (true: grant)
    // the one time it becomes known; nothing before that, and nothing afterwards. A second
    // answer for the same device, or one for a device not asked for, counts for nothing.
    std::optional<bool> answer(std::size_t device, bool granted);

    [[nodiscard]] bool settled() const noexcept { return settled_; }

private:
    std::vector<bool> answered_;
    std::size_t allowed_ = 0;
    bool settled_ = false;
};

using Ask = std::function<void(platform::MediaKind kind, std::function<void(bool)> answer)>;

// Asks about each device in turn through `ask` and answers `done` exactly once with the
// verdict; a request for no device is refused at once.
void ask_each(const std::vector<platform::MediaKind>& kinds, const Ask& ask, std::function<void(bool)> done);

}  // namespace tarnwick::media_permissions
