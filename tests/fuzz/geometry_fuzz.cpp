// Any text as a saved "window.json": nothing may crash; a geometry that reads writes back to a
// compact text that reads as the same geometry and is written again byte for byte the same; and
// its placement on a set of monitors always lies inside the chosen work area when it fits.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "windows/model/geometry.hpp"

using tarnwick::fuzz::broken;

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto geometry = window_state::read(text);
    if (!geometry) return 0;
    const auto written = window_state::write(*geometry);
    if (written.size() > window_state::kMaxFileBytes) broken("a geometry writes beyond the file limit");
    const auto again = window_state::read(written);
    if (!again || !(*again == *geometry)) broken("the written geometry does not read back");
    if (window_state::write(*again) != written) broken("the written form is not stable");

    const std::vector<window_state::Monitor> monitors{
        {0, 0, 1920, 1050, 1.0}, {-2147483647 - 1, -5000, 3000, 2000, 2.0}, {2147480000, 100, 4294967295u, 300, 1.5}};
    const auto plan = window_state::plan_restore(text, monitors);
    if (!plan) broken("a readable geometry found no monitor");
    const auto chosen = window_state::choose_monitor(monitors, geometry->x, geometry->y).value();
    const auto& area = monitors[chosen];
    const auto& placed = plan->geometry;
    if (placed.width > area.width || placed.height > area.height) broken("the placement is larger than the area");
    if (placed.x < area.left || placed.y < area.top) broken("the placement starts before the area");
    if (static_cast<std::int64_t>(placed.x) + placed.width > static_cast<std::int64_t>(area.left) + area.width &&
        static_cast<std::int64_t>(area.left) + area.width <= 2147483647) {
        broken("the placement ends after the area");
    }
    return 0;
}
