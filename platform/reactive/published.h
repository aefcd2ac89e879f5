#pragma once
// Published<T>: a value that publishes each change; a new subscriber gets the current value
// at once. Reading and writing are safe from any thread. Subscribers are told after the new
// value is stored, and in the order the values were stored: when several threads set it at
// once, the last value every subscriber gets is the one get() returns.
//
// set() delivers to the subscribers before it returns, unless a delivery of this property is
// already under way (on another thread, or a subscriber setting it again): then that
// delivery passes the new value on once the values before it have reached everybody, and
// set() returns at once. A subscriber that reads the property sees the value it was given
// unless a newer one was set meanwhile.

#include "platform/reactive/subject.h"

namespace platform::reactive {

template <class T>
class Published {
  public:
    Published() : subject_(T{}) {}
    explicit Published(T initial) : subject_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const { return subject_.value(); }
    void set(const T& value) { subject_.send(value); }
    Published& operator=(const T& value) {
        set(value);
        return *this;
    }

    Publisher<T> publisher() const { return subject_.publisher(); }

  private:
    CurrentValueSubject<T> subject_;
};

}  // namespace platform::reactive
