/*
 * A value-or-error type kept in a std::variant, with index 0 for the value and 1 for the error,
 * and a void specialisation that holds an error and a flag. Both a T and a Failure convert
 * implicitly, so a function can return either a plain value or fail(...). Accessors assert the
 * state; with assertions off, reading the wrong side of the variant throws
 * std::bad_variant_access.
 */
#pragma once
// Result<T, E>: a value or an error, the way failures cross layer boundaries.
// Construct a success from a T and a failure with platform::fail(error).

#include <cassert>
#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace platform {

// The tag that selects the error side, even when T and E are the same type.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}
inline Failure<Error> fail(const char* message) {
    return {Error(message)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    template <class F>
    Result(Failure<F> failure)  // NOLINT
        : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(storage_));
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(storage_) : std::move(fallback); }

    const E& error() const {
        assert(!ok());
        return std::get<1>(storage_);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, E> storage_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    // A default-constructed Result<void> is a success, and E must be default-constructible for
    // error_.
    Result() = default;
    template <class F>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))), failed_(true) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(failed_);
        return error_;
    }

  private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace platform
