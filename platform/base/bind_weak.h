#pragma once
// bindWeak: a callback that calls a method of an object only while the object lives. The
// callback holds the object weakly; once the object is gone each call does nothing. It is
// the one way here for callbacks handed to something that may outlive their owner
// (subscriptions, control actions, gestures, animations, timers, completions of requests);
// write no `if (auto self = weak.lock())` by hand unless the callback must do something when
// the object is gone.
//
//   cancellables_.insert(items.publisher().sink(platform::bindWeak(this, &List::itemsChanged)));
//   button->addAction(ControlEvent::touchUpInside, platform::bindWeak(this, &List::tapped));
//   timer_ = Timer::once(30s, platform::bindWeak(shared, &List::timedOut, avatar));
//
// Arguments after the method are bound first (copied into the callback); the callback's own
// arguments follow them. A method that takes none of the callback's arguments is called
// without them (a tap that needs no recogniser, an animation's `finished` flag, a value
// used only as a signal). The method's result, if any, is dropped. The object is either a
// shared_ptr or weak_ptr or, from inside its methods, `this` of a class that derives from
// std::enable_shared_from_this (directly or through a base; owned by a shared_ptr by then:
// binding `this` in a constructor stops the process, since the callback could never run).
//
// For a publisher followed on a queue, platform::reactive::observe wraps this.
//
// Thread safety: the callback may run on any thread; whether the method may is the
// object's business.

#include <cassert>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {

template <class Object, class Method, class BoundTuple, class... Arguments>
void callBound(Object* object, const Method& method, const BoundTuple& bound,
               Arguments&&... arguments) {
    std::apply(
        [&](const auto&... values) {
            if constexpr (std::is_invocable_v<const Method&, Object*, const decltype(values)&...,
                                              Arguments&&...>) {
                std::invoke(method, object, values..., std::forward<Arguments>(arguments)...);
            } else {
                static_assert(
                    std::is_invocable_v<const Method&, Object*, const decltype(values)&...>,
                    "bindWeak: the method takes neither the bound values and the callback's "
                    "arguments nor the bound values alone");
                std::invoke(method, object, values...);
            }
        },
        bound);
}

}  // namespace detail

template <class T, class Method, class... Bound>
auto bindWeak(std::weak_ptr<T> object, Method method, Bound... bound) {
    return [object = std::move(object), method,
            bound = std::make_tuple(std::move(bound)...)](auto&&... arguments) -> void {
        if (auto self = object.lock()) {
            detail::callBound(self.get(), method, bound,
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
    // Bound before a shared_ptr owns the object (in its constructor, say), the callback would
    // never run: bind in a create() that makes the shared_ptr first.
    assert(!owner.expired() && "bindWeak(this) on an object no shared_ptr owns yet");
    return [owner = std::move(owner), object, method,
            bound = std::make_tuple(std::move(bound)...)](auto&&... arguments) -> void {
        if (auto alive = owner.lock()) {
            detail::callBound(object, method, bound,
                              std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

}  // namespace platform
