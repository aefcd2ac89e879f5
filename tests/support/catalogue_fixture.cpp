/*
 * Makes test copies the process-wide default blob storage and document database for as long as the
 * scoped object lives. Each constructor installs its instance. Each destructor sets the default to
 * null rather than back to an earlier one. The database reads "<path>.json" files under its root
 * through a folder backend, and write and remove edit those files directly. The free helpers lay
 * storage objects out below a root folder.
 */
#include "tests/support/catalogue_fixture.h"

#include <gtest/gtest.h>

#include "platform/storage/files.h"
#include "tests/support/fixture_files.h"

namespace korvane::test {

namespace fs = std::filesystem;
namespace storage = platform::storage;
using namespace std::chrono_literals;

ScopedBlobStorage::ScopedBlobStorage(const std::string& root)
    : storage_(std::make_shared<platform::cloud::BlobStorage>(root)) {
    platform::cloud::BlobStorage::setDefaultInstance(storage_);
}

ScopedBlobStorage::~ScopedBlobStorage() {
    platform::cloud::BlobStorage::setDefaultInstance(nullptr);
}

ScopedDocumentDatabase::ScopedDocumentDatabase(fs::path root)
    : root_(std::move(root)),
      backend_(std::make_shared<platform::cloud::FolderDocumentBackend>(root_, 24h)) {
    platform::cloud::DocumentDatabase::setDefaultInstance(
        std::make_shared<platform::cloud::DocumentDatabase>(backend_));
}

ScopedDocumentDatabase::~ScopedDocumentDatabase() {
    platform::cloud::DocumentDatabase::setDefaultInstance(nullptr);
}

void ScopedDocumentDatabase::write(const std::string& documentPath, const std::string& json) const {
    // For example, "a/b/doc" becomes <root>/a/b/doc.json, and folder a/b is made first. Each
    // assert ends the helper at its first failure.
    auto file = root_ / (documentPath + ".json");
    ASSERT_TRUE(storage::createFolders(file.parent_path()));
    ASSERT_TRUE(storage::writeAtomically(file, json));
}

void ScopedDocumentDatabase::remove(const std::string& documentPath) const {
    ASSERT_TRUE(storage::removeItem(root_ / (documentPath + ".json")));
}

void putStorageObject(const fs::path& root, const std::string& path, size_t size) {
    ASSERT_TRUE(storage::createFolders((root / path).parent_path()));
    // The filler is `size` copies of 'x'; for example, a size of 3 writes "xxx".
    ASSERT_TRUE(storage::writeAtomically(root / path, storage::Bytes(size, 'x')));
}

void copyStorageObject(const fs::path& root, const std::string& path, const std::string& fixture) {
    ASSERT_TRUE(storage::createFolders((root / path).parent_path()));
    ASSERT_TRUE(storage::copyReplacing(fixtureFile(fixture), root / path));
}

}  // namespace korvane::test
