#pragma once
// The embedded document backend: a folder tree of JSON files. A document is
// "<collection folder>/<id>.json" holding one JSON object; its sub-collections are folders
// beside it named after the document ("<id>/<collection>/"). So the document
// animations/versions/_v1_0_0/location/world/tabs is the file
// <root>/animations/versions/_v1_0_0/location/world/tabs.json.
//
// It polls the tree for edits (file times and sizes), so a person can edit the catalogue
// while the app runs and see it arrive. A file that does not hold a JSON object is left
// out of its collection with a line on standard error.

#include <filesystem>
#include <memory>

#include "platform/cloud/document_db_backend.h"
#include "platform/dispatch/queue.h"

namespace platform::cloud {

class FolderDocumentBackend final : public DocumentBackend {
  public:
    explicit FolderDocumentBackend(std::filesystem::path root, dispatch::Duration pollInterval =
                                                                   std::chrono::milliseconds(500));
    ~FolderDocumentBackend() override;

    Result<std::optional<FieldMap>> readDocument(const DocumentReference& document) const override;
    Result<std::vector<StoredDocument>> readCollection(
        const CollectionReference& collection) const override;
    Cancellable watchChanges(std::function<void()> onChange) override;

    // Looks at the tree now and tells the watchers when it changed since the last look.
    void checkForChanges();

    const std::filesystem::path& root() const { return root_; }

  private:
    struct Watch;  // the watchers and the last look at the tree, shared with the poll timer

    const std::filesystem::path root_;
    const dispatch::Duration pollInterval_;
    const std::shared_ptr<Watch> watch_;
};

// Reads a JSON text as a document's fields: the text must hold one object. Integers stay
// integers and numbers with a fraction or exponent are doubles.
Result<FieldMap> fieldsFromJson(std::string_view text);

}  // namespace platform::cloud
