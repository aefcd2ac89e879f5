/*
 * Collection and document references as segment lists that alternate kinds.
 */
#pragma once
// Addresses in the document database: collections and documents alternate along a path
// ("animations/versions/_v1_0_0/location/world" is a collection).

#include <string>
#include <vector>

namespace platform::cloud {

class DocumentReference;

// A collection has an odd number of segments: one from the public constructor, plus two for each
// document-then-collection step.
class CollectionReference {
  public:
    explicit CollectionReference(std::string id) : segments_{std::move(id)} {}

    DocumentReference document(const std::string& id) const;
    const std::string& collectionId() const { return segments_.back(); }
    const std::vector<std::string>& segments() const { return segments_; }
    std::string path() const;

    bool operator==(const CollectionReference&) const = default;

  private:
    friend class DocumentReference;
    // Only DocumentReference::collection builds deeper collections, so segments_ is never empty
    // and collectionId() always has a last segment.
    explicit CollectionReference(std::vector<std::string> segments)
        : segments_(std::move(segments)) {}
    std::vector<std::string> segments_;
};

// Has no public constructor, so a document comes only from CollectionReference::document and has
// an even, non-zero segment count.
class DocumentReference {
  public:
    CollectionReference collection(const std::string& id) const;
    const std::string& documentId() const { return segments_.back(); }
    const std::vector<std::string>& segments() const { return segments_; }
    std::string path() const;

    bool operator==(const DocumentReference&) const = default;

  private:
    friend class CollectionReference;
    explicit DocumentReference(std::vector<std::string> segments)
        : segments_(std::move(segments)) {}
    std::vector<std::string> segments_;
};

}  // namespace platform::cloud
