#pragma once
// What the document database delivers: a document's snapshot, the snapshot of an ordered
// query with the changes since the previous one, and the query itself.

#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/document_db_value.h"
#include "platform/cloud/document_path.h"

namespace platform::cloud {

struct DocumentSnapshot {
    DocumentReference reference;
    bool exists = false;
    FieldMap data;  // empty when the document does not exist

    const std::string& documentID() const { return reference.documentId(); }
    bool operator==(const DocumentSnapshot&) const = default;
};

struct DocumentChange {
    enum class Type { added, modified, removed };
    Type type;
    DocumentSnapshot document;
    int oldIndex = -1;  // -1 for an added document
    int newIndex = -1;  // -1 for a removed document
};

struct QuerySnapshot {
    std::vector<DocumentSnapshot> documents;
    std::vector<DocumentChange> documentChanges;  // relative to the previous delivery
};

// The documents of one collection, optionally ordered by one field. An ordered query holds
// only the documents that have that field; documents with equal values follow their ids.
class Query {
  public:
    explicit Query(CollectionReference collection) : collection_(std::move(collection)) {}

    Query orderBy(std::string field, bool descending = false) const {
        Query ordered = *this;
        ordered.orderField_ = std::move(field);
        ordered.descending_ = descending;
        return ordered;
    }

    const CollectionReference& collection() const { return collection_; }
    const std::optional<std::string>& orderField() const { return orderField_; }
    bool isDescending() const { return descending_; }
    // A text naming the query exactly ("a/b/c order by order asc"), usable as a key.
    std::string canonicalId() const;

    bool operator==(const Query&) const = default;

  private:
    CollectionReference collection_;
    std::optional<std::string> orderField_;
    bool descending_ = false;
};

}  // namespace platform::cloud

namespace platform::cloud {

// The changes that turn one ordered list of documents into the next: removals first (with
// their old index), then in the new order every added document and every one whose data or
// position changed.
std::vector<DocumentChange> documentChangesBetween(const std::vector<DocumentSnapshot>& before,
                                                   const std::vector<DocumentSnapshot>& after);

}  // namespace platform::cloud
