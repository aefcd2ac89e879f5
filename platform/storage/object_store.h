#pragma once
// The object store: records of a data model kept in one SQLite file, reached through
// contexts (object_store_context.h). It stands in for the phone platform's object graph
// store; a PersistentContainer names the store after its model, keeps the file in the
// app's data folder and gives the main-loop view context.
//
//   platform::storage::PersistentContainer container("Korvane", model);
//   if (auto loaded = container.loadPersistentStores(); !loaded) { ... }
//   auto context = container.viewContext();          // main loop only
//   auto avatar = context->insertObject("CoreDataAvatar");
//   (void)avatar->setValue("id", std::string("A1"));
//   if (auto saved = context->save(); !saved) { ... saved.error() ... }
//
// Every table and column name in SQL comes from the checked model; every value is bound.
// The store's folder is the user's alone (0700) and so is its file (0600), made so before
// SQLite opens it.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/storage/object_store_context.h"
#include "platform/storage/object_store_fetch.h"
#include "platform/storage/object_store_model.h"

struct sqlite3;

namespace platform::storage {

// Errors of the store carry this domain and one of these codes.
inline constexpr const char* kObjectStoreErrorDomain = "ObjectStore";
enum class ObjectStoreError {
    invalidModel = 1,
    openFailed = 2,
    fetchFailed = 3,
    saveFailed = 4,
    validationFailed = 5,
    // The file refused the change for good (a constraint, such as a key another
    // connection took). The context drops the refused changes, so later saves go on.
    changeRefused = 6,
};
Error objectStoreError(ObjectStoreError code, std::string message);

struct ObjectStoreOptions {
    // How long a write waits for another connection's lock before it fails.
    std::chrono::milliseconds busyTimeout{5000};
};

namespace detail {

// One row as the store reads and writes it (used between contexts and the store).
struct StoredRow {
    int64_t key = 0;
    std::vector<AttributeValue> values;             // by attribute index
    std::vector<std::optional<int64_t>> relations;  // by relationship index
};

struct RowWrite {
    enum class Kind { insert, update, remove };
    Kind kind = Kind::insert;
    const EntityDescription* entity = nullptr;
    StoredRow row;
};

}  // namespace detail

class ObjectStore {
  public:
    // Opens or creates the store file, creating tables the model has and the file lacks
    // and adding missing columns, in one exclusive transaction (any number of processes may
    // open one file at once). A file that is not a store of this kind fails.
    static Result<std::shared_ptr<ObjectStore>> open(ObjectModel model,
                                                     const std::filesystem::path& file,
                                                     ObjectStoreOptions options = {});
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    const ObjectModel& model() const { return model_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    friend class ObjectContext;
    using StoredRow = detail::StoredRow;
    using RowWrite = detail::RowWrite;

    // What contexts ask of the store. A new key is taken in a write transaction, so no two
    // connections to the file (in one process or several) get the same one.
    int64_t allocateKey(const EntityDescription& entity);
    Result<std::vector<StoredRow>> select(const EntityDescription& entity,
                                          const std::optional<Predicate>& predicate,
                                          const std::vector<SortDescriptor>& sort, size_t limit);
    Result<std::optional<StoredRow>> selectKey(const EntityDescription& entity, int64_t key);
    Result<size_t> count(const EntityDescription& entity,
                         const std::optional<Predicate>& predicate);
    // All or nothing, in one transaction.
    Status write(const std::vector<RowWrite>& writes);

    ObjectStore(ObjectModel model, std::filesystem::path file, sqlite3* db);
    Status prepareSchema(std::chrono::milliseconds patience);
    Status prepareSchemaLocked();
    std::optional<int64_t> allocateSharedKeyLocked(const EntityDescription& entity);

    ObjectModel model_;
    const std::filesystem::path file_;
    std::mutex mutex_;  // one connection, used by one caller at a time
    sqlite3* db_;
    std::map<std::string, int64_t> lastKeys_;  // by entity: the last key this connection used
};

class PersistentContainer {
  public:
    // The store file is "<name>.sqlite" in `folder` (the app's data folder by default).
    PersistentContainer(std::string name, ObjectModel model, std::filesystem::path folder = {},
                        ObjectStoreOptions options = {});

    // Opens the store; until it succeeds there is no view context.
    Status loadPersistentStores();
    // The main-loop context, or none before the store is loaded.
    std::shared_ptr<ObjectContext> viewContext() const;

    const std::string& name() const { return name_; }
    std::filesystem::path storeFile() const;

  private:
    const std::string name_;
    ObjectModel model_;
    std::filesystem::path folder_;
    const ObjectStoreOptions options_;
    mutable std::mutex mutex_;
    std::shared_ptr<ObjectStore> store_;
    std::shared_ptr<ObjectContext> viewContext_;
};

}  // namespace platform::storage
