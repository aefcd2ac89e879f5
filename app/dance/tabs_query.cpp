/*
 * Turns the tab lists of TabsLocationListener into live per-tab dance queries. regionStep and
 * worldStep, delivered on the main queue, pick the tab list (the region's over the world's) and
 * call buildTabQueries. That method listens to one ServerCollection per tab under the location
 * chooseLocation gives. Each collection's changes reach setEntry, which stores the documents per
 * tab and republishes collections in tab-list order when they differ.
 */
#include "app/dance/tabs_query.h"

#include <iostream>

#include "app/core/config.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

using namespace platform::cloud;

std::shared_ptr<TabsQuery> TabsQuery::make(std::shared_ptr<TabsLocationListener> tabsListener) {
    // Every method dereferences tabsListener_, so a null one ends the program here.
    if (!tabsListener) platform::fatal("TabsQuery needs a TabsLocationListener");
    std::shared_ptr<TabsQuery> query(new TabsQuery(std::move(tabsListener)));
    // Subscribing happens only after the shared_ptr owns the query.
    query->subscribe();
    return query;
}

TabsQuery::TabsQuery(std::shared_ptr<TabsLocationListener> tabsListener)
    : firestore_(DocumentDatabase::defaultInstance()), tabsListener_(std::move(tabsListener)) {}

TabsQuery::~TabsQuery() {
    // Subscriptions to the listener's values end before the other members are destroyed.
    cancellable_.clear();
    std::cout << "deinit AnimationTabsQuery" << std::endl;
}

void TabsQuery::subscribe() {
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(tabsListener_->currentTabs.publisher().receiveOn(main).sink(
        platform::bindWeak(this, &TabsQuery::regionStep)));
    cancellable_.insert(tabsListener_->worldTabs.publisher().receiveOn(main).sink(
        platform::bindWeak(this, &TabsQuery::worldStep)));
}

void TabsQuery::startListening() {
    tabsListener_->startListening();
}

void TabsQuery::clearListeners() {
    // The collections stay in serverCollectionDictionary_ with their listeners dropped;
    // buildTabQueries replaces those of tabs still listed.
    for (auto& [tab, collection] : serverCollectionDictionary_) collection->clearListeners();
}

std::optional<AnimationLocation> TabsQuery::chooseLocation() const {
    auto entries = tabsListener_->dictionary.get();
    if (entries.contains(AnimationLocation::current())) return AnimationLocation::current();
    if (entries.contains(AnimationLocation::world())) return AnimationLocation::world();
    return std::nullopt;
}

std::optional<platform::Error> TabsQuery::catalogueFailure() const {
    // Any role with tabs means the catalogue can still be shown. A region failure alone is never
    // reported: with the region failing and world tabs present, dictionary holds a world entry and
    // this returns none.
    if (!tabsListener_->dictionary.get().empty()) return std::nullopt;
    const auto failures = tabsListener_->failures.get();
    auto world = failures.find(AnimationLocation::world());
    if (world == failures.end()) return std::nullopt;
    return world->second;
}

void TabsQuery::regionStep(const std::optional<TabDocumentInfo>& value) {
    if (value) {
        tabItems_ = value->tabs;
    } else {
        // Without region tabs, the world's list takes over if there is one; otherwise the list
        // empties.
        auto world = tabsListener_->worldTabs.get();
        tabItems_ = world ? world->tabs : std::vector<Tab>{};
    }
    buildTabQueries();
}

void TabsQuery::worldStep(const std::optional<TabDocumentInfo>& value) {
    if (tabsListener_->currentTabs.get()) return;  // the region's list stays in use
    tabItems_ = value ? value->tabs : std::vector<Tab>{};
    buildTabQueries();
}

void TabsQuery::buildTabQueries() {
    auto location = chooseLocation();
    // With neither role's tabs yet, the listeners built earlier stay as they are.
    if (!location) return;
    clearListeners();
    // An empty list leaves no collection listening, while dictionary_ and collections keep their
    // last values.
    if (tabItems_.empty()) return;
    tabSubscriptions_.clear();  // collections replaced below no longer reach `dictionary`
    for (const auto& tab : tabItems_) {
        auto collection = ServerCollection::make(firestore_);
        serverCollectionDictionary_[tab] = collection;
        auto query =
            Query(catalogueCollection(location->regionValue()).document("tabs").collection(tab.key))
                .orderBy("order");
        collection->listen({query});
        tabSubscriptions_[tab] =
            collection->documentChanges.publisher()
                .receiveOn(platform::dispatch::mainQueue())
                .sink(platform::bindWeak(this, &TabsQuery::collectionChanged, tab, collection));
    }
}

void TabsQuery::collectionChanged(const Tab& tab,
                                  const std::shared_ptr<ServerCollection>& collection) {
    // Reads all items rather than the change alone, so dictionary_ holds the collection's whole
    // current list.
    setEntry(tab, collection->items());
}

void TabsQuery::setEntry(const Tab& tab, std::vector<DanceDocument> documents) {
    auto previous = dictionary_.find(tab);
    bool unchanged = previous != dictionary_.end() && sameContent(previous->second, documents);
    // Stored even when unchanged. A tab's first list always publishes, as there is nothing to
    // compare it with.
    dictionary_[tab] = std::move(documents);
    if (unchanged) return;
    DanceCollections published;
    // Follows tabItems_ order and skips tabs with no documents yet or no longer listed: with
    // tabItems_ A, B, C and entries for A and C, the published list is A then C.
    for (const auto& each : tabItems_) {
        auto found = dictionary_.find(each);
        if (found != dictionary_.end()) published.emplace_back(each, found->second);
    }
    collections.set(published);
}

}  // namespace korvane
