/*
 * Keeps the decoded documents of several live catalogue queries, merged in the order of the
 * queries. listen registers one database listener per distinct query id. Each snapshot goes
 * through receive, which decodes it, replaces that query's list, rebuilds the merged items and
 * then publishes the snapshot's changes. Listeners reach the collection through a weak pointer,
 * and dropping the registrations in clearListeners or the destructor stops them.
 */
#include "app/dance/server_collection.h"

#include <iostream>

#include "app/core/logger.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/files.h"

namespace korvane {

using namespace platform::cloud;

platform::Result<DanceDocument> decodeDanceDocument(const DocumentSnapshot& snapshot) {
    const auto& id = snapshot.documentID();
    // The id names cached files and storage objects: it must be one safe file name.
    if (!platform::storage::isSafePathSegment(id))
        return platform::fail("its id is not a safe file name");
    auto value = decodeDanceDocumentInfo(snapshot.data);
    if (!value) return platform::fail(value.error());
    return DanceDocument{id, std::move(*value)};
}

std::shared_ptr<ServerCollection> ServerCollection::make(
    std::shared_ptr<DocumentDatabase> database) {
    // The constructor is private so that the object is always owned by a shared_ptr, which listen
    // needs for weak_from_this.
    return std::shared_ptr<ServerCollection>(new ServerCollection(std::move(database)));
}

ServerCollection::~ServerCollection() {
    clearListeners();
}

void ServerCollection::listen(std::vector<Query> queries) {
    platform::dispatch::assertMainThread();
    // Queries already listened to keep their listener and are not registered again. Ids missing
    // from the new list keep their listeners too, but their items leave items_ at the next
    // rebuild.
    queries_ = std::move(queries);
    for (const auto& query : queries_) {
        auto id = query.canonicalId();
        if (listenersDictionary_.contains(id)) continue;
        std::weak_ptr<ServerCollection> weak = weak_from_this();
        listenersDictionary_[id] =
            database_->addSnapshotListener(query, [weak, query](const auto& snapshot) {
                if (auto self = weak.lock()) {
                    self->receive(query, snapshot);
                } else {
                    std::cout << "Error fetching snapshot results: the collection is gone"
                              << std::endl;
                }
            });
    }
}

void ServerCollection::clearListeners() {
    platform::dispatch::assertMainThread();
    listenersDictionary_.clear();
}

void ServerCollection::receive(const Query& query,
                               const platform::Result<QuerySnapshot>& snapshot) {
    // A failed snapshot is only logged; the query keeps its previous items.
    if (!snapshot) {
        std::cout << "Error fetching snapshot results: " << snapshot.error().describe()
                  << std::endl;
        return;
    }
    std::vector<Item> decoded;
    for (const auto& document : snapshot->documents) {
        auto item = decodeDanceDocument(document);
        if (!item) {
            KLOG_ERROR("Left out catalogue document \"" + document.reference.path() +
                       "\": " + item.error().message);
            continue;
        }
        decoded.push_back(std::move(*item));
    }
    itemsDictionary_[query.canonicalId()] = std::move(decoded);
    // items_ is rebuilt from every query's latest list in queries_ order, so an update to one
    // query does not reorder the others. A query with no snapshot yet adds nothing.
    items_.clear();
    for (const auto& each : queries_) {
        auto found = itemsDictionary_.find(each.canonicalId());
        if (found != itemsDictionary_.end())
            items_.insert(items_.end(), found->second.begin(), found->second.end());
    }
    // documents_ holds only the raw documents of the snapshot just received, not those of all
    // queries. The changes are published last, so observers see the items already updated.
    documents_ = snapshot->documents;
    documentChanges.set(snapshot->documentChanges);
}

}  // namespace korvane
