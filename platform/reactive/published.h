#pragma once
// Published<T>: a value that publishes each change; a new subscriber gets the current value
// at once. Reading and writing are safe from any thread. Subscribers are told after the new
// value is stored, so a subscriber that reads the property sees the value it was given.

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
