// Counters that stop at their maximum instead of wrapping: a generation or commit number that
// wrapped would make a stale step look current again, and a byte count that wrapped would let an
// oversized body pass as a small one.
#pragma once

#include <cstdint>
#include <limits>

namespace tarnwick {

[[nodiscard]] constexpr std::uint64_t saturating_increment(std::uint64_t value) noexcept {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t value, std::uint64_t more) noexcept {
    return std::numeric_limits<std::uint64_t>::max() - value < more ? std::numeric_limits<std::uint64_t>::max()
                                                                    : value + more;
}

}  // namespace tarnwick
