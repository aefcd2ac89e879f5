#pragma once
// TabsQuery: the live dance catalogue. It picks the catalogue location from the tabs
// documents (the region's when it exists, else the world's), listens to every tab's dances
// ordered by "order", and publishes the tabs in list order, each with its dances. A change
// of any dance's data is published, not only a change of ids or order. Lives on the main
// loop; made once by the service registry, over the listener it hands in.

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/dance/animation_location.h"
#include "app/dance/server_collection.h"
#include "app/dance/tabs_location_listener.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

using DanceCollections = std::vector<std::pair<Tab, std::vector<DanceDocument>>>;

class TabsQuery : public std::enable_shared_from_this<TabsQuery> {
  public:
    // Follows the tabs documents through `tabsListener` (needed).
    static std::shared_ptr<TabsQuery> make(std::shared_ptr<TabsLocationListener> tabsListener);
    ~TabsQuery();

    // Starts the tabs listener (which acts once per process).
    void startListening();
    // Drops the listeners of every tab's collection.
    void clearListeners();
    // `current` while the region's tabs exist, else `world` while the world's do, else none.
    std::optional<AnimationLocation> chooseLocation() const;
    // Why the catalogue cannot be had: no region's tabs serve and the world's, the last
    // resort, cannot be read. None while the catalogue may still come.
    std::optional<platform::Error> catalogueFailure() const;

    platform::reactive::Published<DanceCollections> collections;
    const std::vector<Tab>& tabItems() const { return tabItems_; }
    const std::map<Tab, std::vector<DanceDocument>>& dictionary() const { return dictionary_; }
    const std::map<Tab, std::shared_ptr<ServerCollection>>& serverCollectionDictionary() const {
        return serverCollectionDictionary_;
    }

  private:
    explicit TabsQuery(std::shared_ptr<TabsLocationListener> tabsListener);
    void subscribe();
    void regionStep(const std::optional<TabDocumentInfo>& value);
    void worldStep(const std::optional<TabDocumentInfo>& value);
    void buildTabQueries();
    // Every change of `dictionary` goes through here: `collections` is published when the
    // documents (ids, order or data) differ from before.
    void setEntry(const Tab& tab, std::vector<DanceDocument> documents);
    void collectionChanged(const Tab& tab, const std::shared_ptr<ServerCollection>& collection);

    std::shared_ptr<platform::cloud::DocumentDatabase> firestore_;
    std::shared_ptr<TabsLocationListener> tabsListener_;
    platform::CancellableSet cancellable_;
    std::map<Tab, platform::Cancellable> tabSubscriptions_;  // one per collection in use
    std::map<Tab, std::shared_ptr<ServerCollection>> serverCollectionDictionary_;
    std::vector<Tab> tabItems_;
    std::map<Tab, std::vector<DanceDocument>> dictionary_;
};

}  // namespace korvane
