// Terse diagnostic lines on standard error, written only when TARNWICK_LOG=1 is set, so the
// end-to-end tests can see what the shell did without the shell ever logging page content.
#pragma once

#include <string_view>

namespace tarnwick::log {

bool enabled();
void line(std::string_view text);

}  // namespace tarnwick::log
