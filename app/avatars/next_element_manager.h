#pragma once
// NextElementManager: hands out one element at a time from a candidate list that may be
// replaced at any moment, and never again hands out an element it has moved past. The
// avatar list renders missing thumbnails through it, one model at a time. Main loop only.

#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/reactive/published.h"

namespace korvane {

template <class Element>
class NextElementManager {
  public:
    // The element to work on now; every assignment is announced, also of an equal value.
    platform::reactive::Publisher<std::optional<Element>> nextElementPublisher() const {
        return nextElement_.publisher();
    }
    std::optional<Element> nextElement() const { return nextElement_.get(); }
    const std::vector<Element>& waitingToUseItems() const { return waitingToUseItems_; }
    const std::unordered_set<Element>& usedItems() const { return usedItems_; }

    // Replaces the candidates. The current element stays until moveToNext(); without one,
    // the first candidate (or none) becomes current.
    void setWaitingItems(std::vector<Element> items) {
        waitingToUseItems_ = std::move(items);
        if (nextElement_.get()) return;
        nextElement_.set(first([](const Element&) { return true; }));
    }

    // Leaves the current element for good and takes the first candidate not yet left.
    // Without a current element it takes the first candidate and leaves nothing.
    void moveToNext() {
        auto current = nextElement_.get();
        if (!current) {
            nextElement_.set(first([](const Element&) { return true; }));
            return;
        }
        usedItems_.insert(*current);
        nextElement_.set(first([this](const Element& e) { return !usedItems_.contains(e); }));
    }

  private:
    template <class Predicate>
    std::optional<Element> first(Predicate accept) const {
        for (const auto& element : waitingToUseItems_) {
            if (accept(element)) return element;
        }
        return std::nullopt;
    }

    platform::reactive::Published<std::optional<Element>> nextElement_;
    std::vector<Element> waitingToUseItems_;
    std::unordered_set<Element> usedItems_;
};

}  // namespace korvane
