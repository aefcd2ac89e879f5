/*
 * Keeps a fetch request's result list current. performFetch subscribes to the context once and
 * then fetches. Each later change set that names the request's entity triggers a refetch, which is
 * sent to the subject and then reported to the delegate.
 */
#include "platform/storage/object_store_results.h"

#include "platform/base/bind_weak.h"

namespace platform::storage {

std::shared_ptr<FetchedResultsController> FetchedResultsController::make(
    FetchRequest request, std::shared_ptr<ObjectContext> context) {
    // The constructor is private, so plain new is used instead of make_shared.
    return std::shared_ptr<FetchedResultsController>(
        new FetchedResultsController(std::move(request), std::move(context)));
}

FetchedResultsController::FetchedResultsController(FetchRequest request,
                                                   std::shared_ptr<ObjectContext> context)
    : request_(std::move(request)), context_(std::move(context)) {}

void FetchedResultsController::setDelegate(std::weak_ptr<Delegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

Status FetchedResultsController::performFetch() {
    {
        std::lock_guard lock(mutex_);
        // Repeated calls keep the first subscription rather than adding another.
        if (!observation_.isActive()) {
            observation_ =
                context_->observeChanges(bindWeak(this, &FetchedResultsController::contextChanged));
        }
    }
    auto objects = context_->fetch(request_);
    // On failure the subscription stays active and the earlier list remains.
    if (!objects) return fail(objects.error());
    objects_.send(*objects);
    return {};
}

std::vector<ObjectPtr> FetchedResultsController::fetchedObjects() const {
    return objects_.value();
}

void FetchedResultsController::contextChanged(const ChangeSet& changes) {
    if (!changes.entities.contains(request_.entityName)) return;
    auto objects = context_->fetch(request_);
    if (!objects) return;  // keep the last good list
    // The subject is updated before the delegate runs, so fetchedObjects() inside the callback
    // already returns the new list.
    objects_.send(*objects);
    std::shared_ptr<Delegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // The delegate is copied under the lock and called after the lock is released, so a
        // delegate that calls setDelegate does not block on the non-recursive mutex.
        delegate = delegate_.lock();
    }
    if (delegate) delegate->controllerDidChangeContent(*this);
}

}  // namespace platform::storage
