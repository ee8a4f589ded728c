/*
 * A one-slot rendezvous. Senders count themselves in and out under the shared mutex, and the
 * receiver sleeps on the condition until a value arrives or the count falls to zero.
 */
#include "windows/printing_channel.hpp"

namespace tarnwick::printing {

Sender::Sender(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {
    const std::lock_guard<std::mutex> held(state_->mutex);
    ++state_->senders;
}

Sender::Sender(const Sender& other) : Sender(other.state_) {}

Sender::~Sender() {
    if (!state_) return;  // moved from
    {
        const std::lock_guard<std::mutex> held(state_->mutex);
        --state_->senders;
    }
    // Every departure notifies; the receiver's predicate decides whether the count has reached
    // zero.
    state_->changed.notify_all();
}

bool Sender::try_send(Outcome value) {
    {
        const std::lock_guard<std::mutex> held(state_->mutex);
        // The first value wins, and later ones are dropped.
        if (state_->value) return false;
        state_->value = std::move(value);
    }
    state_->changed.notify_all();
    return true;
}

std::optional<Outcome> Receiver::wait() {
    std::unique_lock<std::mutex> held(state_->mutex);
    // A value that arrived before the last sender left is still returned.
    state_->changed.wait(held, [this] { return state_->value.has_value() || state_->senders == 0; });
    return std::exchange(state_->value, std::nullopt);
}

std::pair<Sender, Receiver> channel() {
    auto state = std::make_shared<ChannelState>();
    return {Sender(state), Receiver(state)};
}

}  // namespace tarnwick::printing
