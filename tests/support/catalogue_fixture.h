#pragma once
// Points the app's blob storage and document database at test copies for the life of one
// test, and puts back the defaults afterwards.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/cloud/blob_storage.h"
#include "platform/cloud/document_db.h"
#include "platform/cloud/document_db_folder_backend.h"

namespace korvane::test {

class ScopedBlobStorage {
  public:
    // `root`: a folder or a served copy's base address.
    explicit ScopedBlobStorage(const std::string& root);
    ~ScopedBlobStorage();
    ScopedBlobStorage(const ScopedBlobStorage&) = delete;
    ScopedBlobStorage& operator=(const ScopedBlobStorage&) = delete;

    platform::cloud::BlobStorage& storage() const { return *storage_; }

  private:
    std::shared_ptr<platform::cloud::BlobStorage> storage_;
};

// The default database over a folder tree that the test writes; edits are noticed when the
// test calls noticeEdits() (no polling, so no waiting on a clock).
class ScopedDocumentDatabase {
  public:
    explicit ScopedDocumentDatabase(std::filesystem::path root);
    ~ScopedDocumentDatabase();
    ScopedDocumentDatabase(const ScopedDocumentDatabase&) = delete;
    ScopedDocumentDatabase& operator=(const ScopedDocumentDatabase&) = delete;

    // Writes (or replaces) the JSON file of a document, "a/b/c/doc" → <root>/a/b/c/doc.json.
    void write(const std::string& documentPath, const std::string& json) const;
    void remove(const std::string& documentPath) const;
    void noticeEdits() const { backend_->checkForChanges(); }
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    std::shared_ptr<platform::cloud::FolderDocumentBackend> backend_;
};

// Writes `size` bytes of filler as a storage object below `root` ("animations/_v1_0_0/...").
void putStorageObject(const std::filesystem::path& root, const std::string& path, size_t size);
// Copies a fixture file (tests/fixtures/...) to a storage object below `root`.
void copyStorageObject(const std::filesystem::path& root, const std::string& path,
                       const std::string& fixture);

}  // namespace korvane::test
