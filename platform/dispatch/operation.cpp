/*
 * Operation state is three flags under one mutex, and each change is bracketed by
 * willChangeValueForKey and didChangeValueForKey, which copy the observer list under the lock and
 * call the observers outside it. The isFinished did-announcement carries the finish side effects:
 * it wakes waitUntilFinished, tells each live dependant its readiness changed, then runs the
 * completion block once. Dependencies are held strongly and dependants weakly, so an operation
 * keeps alive what it waits on but not what waits on it.
 */
#include "platform/dispatch/operation.h"

#include <algorithm>
#include <utility>

namespace platform::dispatch {

void Operation::start() {
    if (isCancelled()) {
        // A cancelled operation never announces isExecuting; only isFinished changes.
        willChangeValueForKey(kIsFinished);
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        didChangeValueForKey(kIsFinished);
        return;
    }
    willChangeValueForKey(kIsExecuting);
    {
        std::lock_guard lock(mutex_);
        executing_ = true;
    }
    didChangeValueForKey(kIsExecuting);
    // main() runs on the thread that called start(), with no lock held.
    main();
    willChangeValueForKey(kIsExecuting);
    // Both will-announcements come before the one locked state change, and isFinished is announced
    // last, so dependants and the completion block see isExecuting already false.
    willChangeValueForKey(kIsFinished);
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
    }
    didChangeValueForKey(kIsExecuting);
    didChangeValueForKey(kIsFinished);
}

void Operation::cancel() {
    {
        std::lock_guard lock(mutex_);
        // A repeated cancel announces nothing.
        if (cancelled_) return;
    }
    willChangeValueForKey(kIsCancelled);
    // Cancelling makes the operation ready, so readiness is announced too.
    willChangeValueForKey(kIsReady);
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    didChangeValueForKey(kIsCancelled);
    didChangeValueForKey(kIsReady);
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isReady() const {
    // An operation waiting on a running dependency becomes ready once cancelled, and start() then
    // finishes it without running main().
    return isCancelled() || dependenciesFinished();
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool Operation::dependenciesFinished() const {
    auto deps = dependencies();
    // With no dependencies, all_of over an empty list is true, so the operation is ready.
    return std::all_of(deps.begin(), deps.end(), [](const auto& dep) { return dep->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    // A null or self dependency is ignored; adding the same operation twice stores it twice.
    if (!operation || operation.get() == this) return;
    willChangeValueForKey(kIsReady);
    {
        std::lock_guard lock(mutex_);
        dependencies_.push_back(operation);
    }
    {
        // The two locks are taken one after the other, never nested, so operations adding each
        // other as dependencies do not deadlock.
        std::lock_guard lock(operation->mutex_);
        // weak_from_this is empty when this operation is not owned by a shared_ptr, and then the
        // dependency cannot reach it.
        operation->dependants_.push_back(weak_from_this());
    }
    didChangeValueForKey(kIsReady);
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    willChangeValueForKey(kIsReady);
    {
        std::lock_guard lock(mutex_);
        // This operation stays in the other's dependants list, so that operation's finish still
        // triggers a readiness announcement here.
        std::erase(dependencies_, operation);
    }
    didChangeValueForKey(kIsReady);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::waitUntilFinished() {
    // isFinished() may be a subclass's own state behind its own lock, so the wait
    // re-checks on a short period as well as on every finish announcement.
    while (!isFinished()) {
        std::unique_lock lock(mutex_);
        finishedChanged_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    // The block is taken out when the finish is announced, so one set afterwards is stored but
    // never run by this class.
    completionBlock_ = std::move(block);
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

Cancellable Operation::observe(Observer observer) {
    std::lock_guard lock(mutex_);
    int id = nextObserverId_++;
    // Observers are held by shared_ptr, so a copy taken for an announcement stays valid if the
    // observer is removed meanwhile, and it may still get that one call.
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    std::weak_ptr<Operation> weak = weak_from_this();
    return Cancellable([weak, id] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            std::erase_if(self->observers_, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

void Operation::willChangeValueForKey(const std::string& key) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : observers_) observers.push_back(entry.second);
    }
    for (auto& observer : observers) (*observer)(key, Change::will);
}

void Operation::didChangeValueForKey(const std::string& key) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : observers_) observers.push_back(entry.second);
    }
    // The finish side effects depend on isFinished(), so a subclass's override decides them;
    // exchange empties the block, so it runs at most once even if the finish is announced again.
    if (key == kIsFinished && isFinished()) {
        std::function<void()> completion;
        std::vector<std::weak_ptr<Operation>> dependants;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(completionBlock_, {});
            dependants = dependants_;
        }
        // Waiters are woken before observers, dependants and the completion block are called.
        finishedChanged_.notify_all();
        for (auto& observer : observers) (*observer)(key, Change::did);
        for (auto& weak : dependants) {
            // Dependants already destroyed are skipped; each live one announces isReady so
            // whatever observes it re-checks.
            if (auto dependant = weak.lock()) dependant->dependencyFinished();
        }
        if (completion) completion();
        return;
    }
    // A finish announcement while isFinished() is still false only wakes waiters, which check
    // again.
    if (key == kIsFinished) finishedChanged_.notify_all();
    for (auto& observer : observers) (*observer)(key, Change::did);
}

void Operation::dependencyFinished() {
    // Only an announcement: isReady is computed live from the dependencies each time it is asked.
    willChangeValueForKey(kIsReady);
    didChangeValueForKey(kIsReady);
}

}  // namespace platform::dispatch
