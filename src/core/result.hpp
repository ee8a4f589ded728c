// A value or one short English sentence saying why there is none.
// Shaped like std::expected<T, std::string> so it can be swapped for it once every
// compiler we build with (clang 14 included) accepts libstdc++'s <expected>.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

// The rvalue error() moves the sentence out, so Result's converting constructor takes it without
// copying.
class Unexpected {
public:
    explicit Unexpected(std::string sentence) : sentence_(std::move(sentence)) {}
    [[nodiscard]] const std::string& error() const& noexcept { return sentence_; }
    [[nodiscard]] std::string&& error() && noexcept { return std::move(sentence_); }

private:
    std::string sentence_;
};

// Shorthand for the failing side: `return fail("Lifecycle state unavailable");`
inline Unexpected fail(std::string sentence) { return Unexpected(std::move(sentence)); }

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = std::string;

    // The defaulted template parameter makes the check happen only when this constructor is used,
    // so a Result of a type with no default constructor still compiles.
    template <class U = T, std::enable_if_t<std::is_default_constructible_v<U>, int> = 0>
    Result() : state_(std::in_place_index<0>) {}
    Result(const T& value) : state_(std::in_place_index<0>, value) {}        // NOLINT: implicit like expected
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    // Implicit, so that `return fail("...");` works in any function returning Result<T>.
    Result(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}  // NOLINT

    [[nodiscard]] bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // On an error this only asserts; with NDEBUG, std::get throws std::bad_variant_access instead.
    T& value() & {
        assert(has_value());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        // Copies the held value or converts the fallback to T; the error sentence is ignored.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    const std::string& error() const& {
        assert(!has_value());
        return std::get<1>(state_);
    }
    std::string&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(state_));
    }

private:
    // Index 0 holds the value and index 1 the sentence. The in_place_index constructors keep them
    // apart even when T is itself std::string.
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;
    using error_type = std::string;

    Result() = default;
    // A default-constructed Result<void> is a success; only this constructor marks failure.
    Result(Unexpected failure) : failed_(true), sentence_(std::move(failure).error()) {}  // NOLINT

    [[nodiscard]] bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const { assert(has_value()); }
    const std::string& error() const& {
        assert(!has_value());
        return sentence_;
    }

private:
    bool failed_ = false;
    std::string sentence_;
};

}  // namespace tarnwick
