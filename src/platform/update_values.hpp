// What the update feed calls this platform: where the channel's release document lives on the
// update host, and which platform entries of that document this build can install, best first.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::platform {

struct UpdateValues {
    std::string feed_path;                   // path of the pilot channel's release document
    std::vector<std::string> platform_keys;  // looked up in "platforms", in this order
};

// The build's own architecture, as the feed names it ("x86_64", "aarch64").
const char* build_architecture();

UpdateValues linux_update_values();

}  // namespace tarnwick::platform
