#pragma once
// CoreDataFetcher: republishes what a results controller fetches as `items`. The owner
// makes the controller, stores it in `fetchedResultsController` and calls performFetch();
// from then on every change of the controller's content is published again. Make fetchers
// with std::make_shared: the controller holds its fetcher weakly as its delegate.

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/reactive/published.h"
#include "platform/storage/object_store_results.h"

namespace korvane {

template <class Record>
class CoreDataFetcher : public platform::storage::FetchedResultsController::Delegate,
                        public std::enable_shared_from_this<CoreDataFetcher<Record>> {
  public:
    using Items = std::vector<std::shared_ptr<Record>>;

    platform::reactive::Published<Items> items;
    std::shared_ptr<platform::storage::FetchedResultsController> fetchedResultsController;

    void performFetch() {
        if (!fetchedResultsController) {
            items.set({});
            return;
        }
        fetchedResultsController->setDelegate(this->weak_from_this());
        if (auto fetched = fetchedResultsController->performFetch(); !fetched) {
            std::printf("NSFetchedResultsController.performFetch() failed: %s\n",
                        fetched.error().describe().c_str());
            std::fflush(stdout);
            return;
        }
        items.set(typed(fetchedResultsController->fetchedObjects()));
    }

    void controllerDidChangeContent(
        platform::storage::FetchedResultsController& controller) override {
        items.set(typed(controller.fetchedObjects()));
    }

  private:
    static Items typed(const std::vector<platform::storage::ObjectPtr>& objects) {
        Items result;
        for (const auto& object : objects) {
            if (auto record = std::dynamic_pointer_cast<Record>(object))
                result.push_back(std::move(record));
        }
        return result;
    }
};

}  // namespace korvane
