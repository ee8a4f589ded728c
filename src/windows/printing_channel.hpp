// The channel a print's result travels on, from the main thread to the command waiting for it:
// room for one value, one receiver, any number of senders. When the last sender is gone
// without a value the channel is closed, and the receiver learns that no result will come:
// a print operation (or its webview) can be torn down without ever reporting its end, and the
// waiting command must not wait forever nor leave the print session behind.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/result.hpp"

namespace tarnwick::printing {

// The dialog's success flag, or why there was no dialog.
using Outcome = Result<bool>;

class Sender;
class Receiver;

struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Outcome> value;
    std::size_t senders = 0;
};

// Copies count as separate senders; the channel closes when the last copy goes.
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelState> state);
    Sender(const Sender& other);
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender();

    // Puts the value in without waiting; false when a value is already there (it is dropped).
    bool try_send(Outcome value);

private:
    std::shared_ptr<ChannelState> state_;
};

class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
    // Waits for the value; none when every sender went without sending one.
    std::optional<Outcome> wait();

private:
    std::shared_ptr<ChannelState> state_;
};

std::pair<Sender, Receiver> channel();

}  // namespace tarnwick::printing
