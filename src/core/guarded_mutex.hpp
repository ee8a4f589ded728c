// A mutex around a value that remembers when a holder left it by an exception.
//
// std::mutex cannot be poisoned; the shell's lifecycle rules need the notion, because
// state that an exception left half-updated must never be trusted again. Every lock()
// tells its caller whether the value is poisoned; the caller decides what a poisoned
// lock means for it (refuse, fall back to a fixed answer), and the value stays reachable
// for the rare caller that must look anyway.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tarnwick {

template <class T>
class GuardedMutex {
public:
    class Lock {
    public:
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock(Lock&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_),
              poisoned_at_entry_(other.poisoned_at_entry_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }

        // True when an earlier holder left by an exception.
        [[nodiscard]] bool poisoned() const noexcept { return poisoned_at_entry_; }
        [[nodiscard]] bool ok() const noexcept { return !poisoned_at_entry_; }

        T& operator*() noexcept { return owner_->value_; }
        T* operator->() noexcept { return &owner_->value_; }

        // Releases the lock early; the guard is unusable afterwards.
        void unlock() {
            if (lock_.owns_lock()) {
                if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
                lock_.unlock();
            }
        }

    private:
        friend class GuardedMutex;
        explicit Lock(GuardedMutex& owner)
            : owner_(&owner),
              lock_(owner.mutex_),
              exceptions_(std::uncaught_exceptions()),
              poisoned_at_entry_(owner.poisoned_.load(std::memory_order_acquire)) {}

        GuardedMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
        bool poisoned_at_entry_ = false;
    };

    GuardedMutex() = default;
    template <class... Args>
    explicit GuardedMutex(std::in_place_t /*unused*/, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit GuardedMutex(T value) : value_(std::move(value)) {}
    GuardedMutex(const GuardedMutex&) = delete;
    GuardedMutex& operator=(const GuardedMutex&) = delete;

    [[nodiscard]] Lock lock() { return Lock(*this); }
    [[nodiscard]] bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

    // Tests only: reach the poisoned state the way production code does, by an exception
    // leaving a locked section.
    void poison_for_testing() {
        try {
            auto held = lock();
            throw std::runtime_error("poisoned for test");
        } catch (const std::runtime_error&) {}
    }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace tarnwick
