#pragma once
// A decoded catalogue document beside its id. Two documents are equal when their ids are;
// `uuid` is new every time a document is decoded from a snapshot, so one dance read twice
// gives two distinct records.

#include <functional>
#include <string>

#include "app/core/uuid.h"
#include "app/dance/catalogue_documents.h"

namespace korvane {

template <class T>
struct Document {
    std::string id;
    T value;
    Uuid uuid = Uuid::random();

    bool operator==(const Document& other) const { return id == other.id; }
};

using DanceDocument = Document<DanceDocumentInfo>;

// Same ids in the same order and the same data: what decides whether a list is new.
template <class T>
bool sameContent(const std::vector<Document<T>>& a, const std::vector<Document<T>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Document<T>& x, const Document<T>& y) {
                          return x.id == y.id && x.value == y.value;
                      });
}

}  // namespace korvane

template <class T>
struct std::hash<korvane::Document<T>> {
    size_t operator()(const korvane::Document<T>& document) const noexcept {
        return std::hash<std::string>()(document.id);
    }
};
