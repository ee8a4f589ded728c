// Zoom, menu print and account settings; owns the operating-system text and the per-launch
// support correlation shown in diagnostics.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/guarded_mutex.hpp"
#include "platform/desktop.hpp"
#include "windows/model/window_actions.hpp"

namespace tarnwick::native_ui {

struct NativeUi {
    // The operating-system text comes from the desktop's facts: on Linux there is no single
    // version tool to probe, the backend reads it once.
    explicit NativeUi(const platform::Facts& facts);

    std::string os;
    std::string support_correlation;       // a new version-4 UUID every launch
    GuardedMutex<ZoomLevels> zoom_levels;  // window label -> percent; see zoom() and zoom_percent()
};

}  // namespace tarnwick::native_ui
