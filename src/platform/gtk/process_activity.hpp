// The process activity during a call. The Linux desktop does not throttle a hidden
// application's process, so there is nothing to declare: the token is held and recorded so the
// shell's bookkeeping (and the diagnostics) see the same thing everywhere.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/process_activity.hpp"

namespace tarnwick::gtk {

class HeldProcessActivity final : public platform::ProcessActivity {
public:
    [[nodiscard]] bool active() const override;
    void begin(const std::string& reason) override;
    void end() override;

    struct Token {
        std::string reason;
    };
    [[nodiscard]] std::optional<Token> token() const;

private:
    mutable std::mutex mutex_;
    std::optional<Token> token_;
};

}  // namespace tarnwick::gtk
