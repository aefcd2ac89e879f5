/*
 * Serves snapshot listeners over a DocumentBackend. Each listener becomes a Follower kept in the
 * shared Core under an id. Core starts the backend's change watch with the first follower, drops
 * it with the last, and on each change queues a refresh of every follower. A refresh reads on
 * Core's serial work queue and posts the result to the main loop. There the follower calls its
 * listener only if the result or the error differs from what it last delivered.
 */
#include "platform/cloud/document_db.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/bind_weak.h"
#include "platform/cloud/document_db_folder_backend.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"

namespace platform::cloud {

namespace {

// One listener: reads what it follows on the database's work queue and delivers on the
// main loop when the result differs from what it delivered last.
class Follower : public std::enable_shared_from_this<Follower> {
  public:
    virtual ~Follower() = default;
    virtual void refresh(const DocumentBackend& backend) = 0;

    // Set false by cancellation or by the database's destructor. It is checked on the work queue
    // before reading and on the main loop before delivering.
    std::atomic<bool> active{true};

  protected:
    // Main loop only. True when a failure should be delivered (it differs from the last one).
    bool takeFailure(const Error& error) {
        // The same message twice in a row is delivered once; a success in between resets this.
        if (lastError_ == error.message) return false;
        lastError_ = error.message;
        return true;
    }
    // Main loop only. True when a success after `unchanged` should be delivered.
    bool takeSuccess(bool unchanged) {
        // Delivered when it is the first result, follows an error, or differs from the last
        // success. First success: yes; the same again: no; the same after an error: yes.
        bool deliver = lastError_.has_value() || !delivered_ || !unchanged;
        lastError_.reset();
        delivered_ = true;
        return deliver;
    }

  private:
    std::optional<std::string> lastError_;
    bool delivered_ = false;
};

class DocumentFollower final : public Follower {
  public:
    DocumentFollower(DocumentReference document, DocumentDatabase::DocumentListener listener)
        : document_(std::move(document)), listener_(std::move(listener)) {}

    void refresh(const DocumentBackend& backend) override {
        auto read = backend.readDocument(document_);
        // The queued closures keep the follower alive until delivery, even if it was removed
        // meanwhile.
        auto self = std::static_pointer_cast<DocumentFollower>(shared_from_this());
        if (!read) {
            dispatch::main().async([self, error = read.error()] { self->deliver(fail(error)); });
            return;
        }
        // A missing document gives a snapshot with exists false and empty fields, so its
        // disappearance compares unequal to an earlier existing one and is delivered.
        DocumentSnapshot snapshot{document_, read->has_value(), read->value_or(FieldMap{})};
        dispatch::main().async([self, snapshot] { self->deliver(snapshot); });
    }

  private:
    void deliver(const Result<DocumentSnapshot>& result) {
        if (!active) return;
        if (!result) {
            if (takeFailure(result.error())) listener_(result);
            return;
        }
        bool unchanged = last_ && *last_ == *result;
        last_ = *result;
        // active is read again just before the call, so a cancel that lands while this runs still
        // stops the listener.
        if (takeSuccess(unchanged) && active) listener_(result);
    }

    const DocumentReference document_;
    const DocumentDatabase::DocumentListener listener_;
    std::optional<DocumentSnapshot> last_;  // main loop only
};

class QueryFollower final : public Follower {
  public:
    QueryFollower(Query query, DocumentDatabase::QueryListener listener)
        : query_(std::move(query)), listener_(std::move(listener)) {}

    void refresh(const DocumentBackend& backend) override {
        auto read = backend.readCollection(query_.collection());
        auto self = std::static_pointer_cast<QueryFollower>(shared_from_this());
        if (!read) {
            dispatch::main().async([self, error = read.error()] { self->deliver(fail(error)); });
            return;
        }
        dispatch::main().async(
            [self, documents = arrange(std::move(*read))] { self->deliver(documents); });
    }

  private:
    // Applies the query's order: only documents with the field, by its value, then by id.
    std::vector<DocumentSnapshot> arrange(std::vector<StoredDocument> stored) const {
        // Without an order field, the backend's order is kept. With one, documents lacking the
        // field are dropped and ties go by id, and descending reverses both. Example with values
        // a:1, b:1, c:0: ascending gives c, a, b; descending gives b, a, c.
        const auto& field = query_.orderField();
        if (field) {
            std::erase_if(stored, [&](const StoredDocument& document) {
                return !document.data.contains(*field);
            });
            std::stable_sort(stored.begin(), stored.end(),
                             [&](const StoredDocument& a, const StoredDocument& b) {
                                 int order =
                                     compareFieldValues(a.data.at(*field), b.data.at(*field));
                                 if (order == 0) order = a.id.compare(b.id);
                                 return query_.isDescending() ? order > 0 : order < 0;
                             });
        }
        std::vector<DocumentSnapshot> documents;
        for (auto& document : stored) {
            documents.push_back(
                {query_.collection().document(document.id), true, std::move(document.data)});
        }
        return documents;
    }

    void deliver(const Result<std::vector<DocumentSnapshot>>& result) {
        if (!active) return;
        if (!result) {
            if (takeFailure(result.error())) listener_(fail(result.error()));
            return;
        }
        // Changes are measured against last_ before it is replaced, so the first delivery is
        // measured against an empty list.
        QuerySnapshot snapshot{*result, documentChangesBetween(last_, *result)};
        bool unchanged = last_ == *result;
        last_ = *result;
        if (takeSuccess(unchanged) && active) listener_(snapshot);
    }

    const Query query_;
    const DocumentDatabase::QueryListener listener_;
    std::vector<DocumentSnapshot> last_;  // main loop only
};

std::mutex gDefaultDatabaseMutex;
std::shared_ptr<DocumentDatabase> gDefaultDatabase;

}  // namespace

struct DocumentDatabase::Core : std::enable_shared_from_this<Core> {
    explicit Core(std::shared_ptr<DocumentBackend> backend) : backend(std::move(backend)) {}

    // The id and the follower are taken under the lock, and the watch is started if none is
    // active. The first refresh is queued after the lock, so a new listener gets a result without
    // waiting for a change.
    Cancellable add(std::shared_ptr<Follower> follower) {
        int id;
        {
            std::lock_guard lock(mutex);
            id = nextId++;
            followers.emplace(id, follower);
            if (!watch.isActive()) {
                watch = backend->watchChanges(bindWeak(this, &Core::refreshAll));
            }
        }
        refresh(follower);
        std::weak_ptr<Core> weak = weak_from_this();
        // The closure holds the follower, so it can clear active even once Core is gone. It holds
        // only a weak pointer to Core, so a registration does not keep Core alive.
        return Cancellable([weak, id, follower] {
            follower->active = false;
            if (auto core = weak.lock()) core->remove(id);
        });
    }

    void remove(int id) {
        // When the last follower goes, the watch is moved out here and released at the end of the
        // function, after the lock is let go.
        Cancellable stopWatching;
        {
            std::lock_guard lock(mutex);
            followers.erase(id);
            if (followers.empty()) stopWatching = std::move(watch);
        }
    }

    void refresh(const std::shared_ptr<Follower>& follower) {
        // The backend is captured by shared_ptr so the job can still run after the database is
        // gone. The serial queue runs the refreshes of all followers one at a time, in the order
        // queued.
        workQueue->async([backend = backend, follower] {
            if (follower->active) follower->refresh(*backend);
        });
    }

    void refreshAll() {
        // Followers are copied under the lock and queued after it is let go, so a listener added
        // or removed meanwhile does not disturb the loop.
        std::vector<std::shared_ptr<Follower>> all;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, follower] : followers) all.push_back(follower);
        }
        for (const auto& follower : all) refresh(follower);
    }

    const std::shared_ptr<DocumentBackend> backend;
    const dispatch::QueuePtr workQueue = dispatch::makeSerialQueue("document-db");
    mutable std::mutex mutex;  // guards the three below
    std::map<int, std::shared_ptr<Follower>> followers;
    int nextId = 0;
    Cancellable watch;
};

DocumentDatabase::DocumentDatabase(std::shared_ptr<DocumentBackend> backend)
    : core_(std::make_shared<Core>(std::move(backend))) {}

// Followers and the watch are moved out under the lock and released on return. Each follower is
// marked inactive, so deliveries already posted are dropped.
DocumentDatabase::~DocumentDatabase() {
    std::map<int, std::shared_ptr<Follower>> followers;
    Cancellable watch;
    {
        std::lock_guard lock(core_->mutex);
        followers.swap(core_->followers);
        watch = std::move(core_->watch);
    }
    for (auto& [id, follower] : followers) follower->active = false;
}

std::shared_ptr<DocumentDatabase> DocumentDatabase::defaultInstance() {
    std::lock_guard lock(gDefaultDatabaseMutex);
    if (!gDefaultDatabase) {
        // Made on first use from the catalogue folder of the current resources; setDefaultInstance
        // replaces it for later callers.
        auto root = storage::AppFolders::current().resources / "catalogue";
        gDefaultDatabase =
            std::make_shared<DocumentDatabase>(std::make_shared<FolderDocumentBackend>(root));
    }
    return gDefaultDatabase;
}

void DocumentDatabase::setDefaultInstance(std::shared_ptr<DocumentDatabase> database) {
    std::lock_guard lock(gDefaultDatabaseMutex);
    gDefaultDatabase = std::move(database);
}

ListenerRegistration DocumentDatabase::addSnapshotListener(const DocumentReference& document,
                                                           DocumentListener listener) {
    return ListenerRegistration(
        core_->add(std::make_shared<DocumentFollower>(document, std::move(listener))));
}

ListenerRegistration DocumentDatabase::addSnapshotListener(const Query& query,
                                                           QueryListener listener) {
    return ListenerRegistration(
        core_->add(std::make_shared<QueryFollower>(query, std::move(listener))));
}

// Counts registered followers; a cancelled registration stops counting only once remove has run.
size_t DocumentDatabase::activeListenerCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->followers.size();
}

}  // namespace platform::cloud
