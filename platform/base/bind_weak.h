#pragma once
// bindWeak: a callback that calls a method of an object only while the object lives. The
// callback holds the object weakly; once the object is gone each call does nothing. Use it
// for callbacks handed to something that may outlive their owner (subscriptions, timers,
// completions of requests) instead of a hand-written `if (auto self = weak.lock())`.
//
//   cancellables_.insert(items.publisher().sink(platform::bindWeak(this, &List::itemsChanged)));
//   timer_ = Timer::once(30s, platform::bindWeak(shared, &List::timedOut, avatar));
//
// Arguments after the method are bound first (copied into the callback); the callback's own
// arguments follow them. The method's result, if any, is dropped. The object is either a
// shared_ptr or, from inside its methods, `this` of a class that derives from
// std::enable_shared_from_this (and is owned by a shared_ptr by then).
//
// Thread safety: the callback may run on any thread; whether the method may is the
// object's business.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <class T, class Method, class... Bound>
auto bindWeak(std::weak_ptr<T> object, Method method, Bound... bound) {
    return [object = std::move(object), method,
            ... bound = std::move(bound)](auto&&... arguments) -> void {
        if (auto self = object.lock()) {
            std::invoke(method, self.get(), bound...,
                        std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

template <class T, class Method, class... Bound>
auto bindWeak(const std::shared_ptr<T>& object, Method method, Bound... bound) {
    return bindWeak(std::weak_ptr<T>(object), method, std::move(bound)...);
}

// From inside the object: `this` of an enable_shared_from_this class.
template <class T, class Method, class... Bound>
requires requires(T* object) {
    object->weak_from_this();
}
auto bindWeak(T* object, Method method, Bound... bound) {
    auto owner = object->weak_from_this();  // may be a weak_ptr to a base class
    return [owner = std::move(owner), object, method,
            ... bound = std::move(bound)](auto&&... arguments) -> void {
        if (auto alive = owner.lock()) {
            std::invoke(method, object, bound..., std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

}  // namespace platform
