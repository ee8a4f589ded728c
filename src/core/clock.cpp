/*
 * Holds the one SteadyClock that steady_clock hands out as a Clock.
 */
#include "core/clock.hpp"

namespace tarnwick {

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace tarnwick
