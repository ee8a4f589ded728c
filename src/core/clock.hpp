// Monotonic time, injected wherever a decision depends on it so tests can stand on a
// deadline to the nanosecond without sleeping.
#pragma once

#include <chrono>

namespace tarnwick {

using Instant = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual Instant now() const = 0;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override { return std::chrono::steady_clock::now(); }
};

// The process-wide monotonic clock.
const Clock& steady_clock();

}  // namespace tarnwick
