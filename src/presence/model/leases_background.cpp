/*
 * Tracks whether the process activity is wanted and applied. report bumps the generation on each
 * change of `wanted`, step acts only for the latest generation, and reset makes every queued step
 * stale.
 */
#include "presence/model/leases_background.hpp"

#include "core/saturating.hpp"
#include "presence/model/leases_common.hpp"

namespace tarnwick::background {

std::optional<std::uint64_t> Lease::report(bool lists_call) {
    if (lists_call == wanted) return std::nullopt;
    wanted = lists_call;
    generation = saturating_increment(generation);
    return generation;
}

std::optional<bool> Lease::step(std::uint64_t step_generation) {
    if (step_generation != generation || applied == wanted) return std::nullopt;
    applied = wanted;
    return !wanted;
}

void Lease::reset() {
    wanted = false;
    applied = false;
    generation = saturating_increment(generation);
}

}  // namespace tarnwick::background
