#pragma once
// The document database, read and listen only. A listener on a document or on a query gets
// its first snapshot, and then one for every change, on the main loop; an error (a document
// that cannot be read) is delivered the same way and listening goes on. Removing the
// registration (or dropping it) stops the callbacks: on the main loop no callback runs after
// remove() has returned.

#include <functional>
#include <memory>

#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/cloud/document_db_backend.h"
#include "platform/cloud/document_db_snapshot.h"

namespace platform::cloud {

class ListenerRegistration {
  public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(Cancellable handle) : handle_(std::move(handle)) {}

    void remove() { handle_.cancel(); }
    bool isActive() const { return handle_.isActive(); }

  private:
    Cancellable handle_;
};

class DocumentDatabase {
  public:
    using DocumentListener = std::function<void(const Result<DocumentSnapshot>&)>;
    using QueryListener = std::function<void(const Result<QuerySnapshot>&)>;

    explicit DocumentDatabase(std::shared_ptr<DocumentBackend> backend);
    ~DocumentDatabase();
    DocumentDatabase(const DocumentDatabase&) = delete;
    DocumentDatabase& operator=(const DocumentDatabase&) = delete;

    // The app's database: the embedded backend over the catalogue shipped in the resources
    // ("catalogue" folder), unless another was set.
    static std::shared_ptr<DocumentDatabase> defaultInstance();
    // Replaces the default database (tests; a later backend over the network). None goes
    // back to the embedded one at the next defaultInstance().
    static void setDefaultInstance(std::shared_ptr<DocumentDatabase> database);

    [[nodiscard]] ListenerRegistration addSnapshotListener(const DocumentReference& document,
                                                           DocumentListener listener);
    [[nodiscard]] ListenerRegistration addSnapshotListener(const Query& query,
                                                           QueryListener listener);

    size_t activeListenerCount() const;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace platform::cloud
