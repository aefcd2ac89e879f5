/*
 * Builds a query's text key and lists the changes between two ordered document lists, matching
 * documents by id.
 */
#include "platform/cloud/document_db_snapshot.h"

#include <map>

namespace platform::cloud {

std::string Query::canonicalId() const {
    std::string id = collection_.path();
    // Without an order field, the key is just the collection path.
    if (orderField_) id += " order by " + *orderField_ + (descending_ ? " desc" : " asc");
    return id;
}

std::vector<DocumentChange> documentChangesBetween(const std::vector<DocumentSnapshot>& before,
                                                   const std::vector<DocumentSnapshot>& after) {
    // These map each id to its index; when an id repeats, its last index is kept.
    std::map<std::string, int> oldIndexById;
    for (size_t i = 0; i < before.size(); ++i)
        oldIndexById[before[i].documentID()] = static_cast<int>(i);
    std::map<std::string, int> newIndexById;
    for (size_t i = 0; i < after.size(); ++i)
        newIndexById[after[i].documentID()] = static_cast<int>(i);

    std::vector<DocumentChange> changes;
    for (size_t i = 0; i < before.size(); ++i) {
        if (!newIndexById.contains(before[i].documentID())) {
            changes.push_back({DocumentChange::Type::removed, before[i], static_cast<int>(i), -1});
        }
    }
    for (size_t i = 0; i < after.size(); ++i) {
        int newIndex = static_cast<int>(i);
        auto old = oldIndexById.find(after[i].documentID());
        if (old == oldIndexById.end()) {
            changes.push_back({DocumentChange::Type::added, after[i], -1, newIndex});
        } else if (before[old->second].data != after[i].data || old->second != newIndex) {
            changes.push_back({DocumentChange::Type::modified, after[i], old->second, newIndex});
        }
    }
    return changes;
}

}  // namespace platform::cloud
