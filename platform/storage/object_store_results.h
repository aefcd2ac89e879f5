#pragma once
// A results controller: runs one fetch request in a context, then fetches again whenever
// the context reports a change to the request's entity, and republishes the list. The
// owner hears about each new list through its delegate or the publisher, on the context's
// queue.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/reactive/subject.h"
#include "platform/storage/object_store_context.h"

namespace platform::storage {

class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
  public:
    class Delegate {
      public:
        virtual ~Delegate() = default;
        virtual void controllerDidChangeContent(FetchedResultsController& controller) = 0;
    };

    static std::shared_ptr<FetchedResultsController> make(FetchRequest request,
                                                          std::shared_ptr<ObjectContext> context);

    // Held weakly: a delegate that is gone is not called.
    void setDelegate(std::weak_ptr<Delegate> delegate);
    // Fetches now and starts following changes. A failed fetch leaves the earlier list.
    Status performFetch();
    std::vector<ObjectPtr> fetchedObjects() const;
    // The current list at once, then each new one.
    reactive::Publisher<std::vector<ObjectPtr>> publisher() const { return objects_.publisher(); }

    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ObjectContext>& context() const { return context_; }

  private:
    FetchedResultsController(FetchRequest request, std::shared_ptr<ObjectContext> context);
    void contextChanged(const ChangeSet& changes);

    const FetchRequest request_;
    const std::shared_ptr<ObjectContext> context_;
    mutable std::mutex mutex_;
    std::weak_ptr<Delegate> delegate_;
    Cancellable observation_;
    reactive::CurrentValueSubject<std::vector<ObjectPtr>> objects_{{}};
};

}  // namespace platform::storage
