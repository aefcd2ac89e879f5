/*
 * Makes child references by copying the segment list and appending one id, and joins segments into
 * slash-separated paths.
 */
#include "platform/cloud/document_path.h"

namespace platform::cloud {

namespace {
// {"a", "b"} gives "a/b"; an empty list gives an empty text.
std::string join(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    return path;
}
}  // namespace

DocumentReference CollectionReference::document(const std::string& id) const {
    // Working on a copy leaves this reference unchanged.
    auto segments = segments_;
    segments.push_back(id);
    return DocumentReference(std::move(segments));
}

std::string CollectionReference::path() const {
    return join(segments_);
}

CollectionReference DocumentReference::collection(const std::string& id) const {
    auto segments = segments_;
    segments.push_back(id);
    return CollectionReference(std::move(segments));
}

std::string DocumentReference::path() const {
    return join(segments_);
}

}  // namespace platform::cloud
