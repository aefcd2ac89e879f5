#pragma once
// Managed objects and the context that tracks them.
//
// A context lives on one queue (the view context on the main loop, a private context on a
// serial queue of its own) and is used there, or inside perform / performAndWait; a use from
// anywhere else stops the process. Objects are records of the model's entities; a context
// gives each row one object (fetching the same row twice gives the same object), keeps
// inserts, changes and deletions pending until save(), and lets fetches see them. Every
// object has its primary key from the moment it is inserted.
//
// Observers hear about changes once per turn of the context's queue (and on save), so a
// results controller can republish its list.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/object_store_fetch.h"
#include "platform/storage/object_store_model.h"

namespace platform::storage {

class ObjectContext;
class ObjectStore;

// Handed to a ManagedObject (sub)class constructor; only a context can make one.
struct ManagedObjectInit {
  private:
    friend class ObjectContext;
    ManagedObjectInit(const EntityDescription* entity, int64_t key,
                      std::weak_ptr<ObjectContext> context)
        : entity(entity), key(key), context(std::move(context)) {}
    const EntityDescription* entity;
    int64_t key;
    std::weak_ptr<ObjectContext> context;
    friend class ManagedObject;
};

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
  public:
    explicit ManagedObject(ManagedObjectInit init);
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // The factory an entity description names so its objects are of class T.
    template <class T>
    static ObjectFactory factory() {
        return [](ManagedObjectInit init) { return std::make_shared<T>(std::move(init)); };
    }

    const EntityDescription& entity() const { return *entity_; }
    const std::string& entityName() const { return entity_->name; }
    int64_t primaryKey() const { return key_; }
    // The context the object belongs to; none once that context is gone.
    std::shared_ptr<ObjectContext> context() const { return context_.lock(); }

    // Pending state, until the context saves.
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;

    AttributeValue value(const std::string& attribute) const;
    // Fails for an unknown attribute or a value of the wrong type.
    Status setValue(const std::string& attribute, AttributeValue value);

    // The related object of a to-one relationship, or none (also when it cannot be read).
    std::shared_ptr<ManagedObject> related(const std::string& relationship) const;
    // Links (or, with none, unlinks) both sides of the relationship. Fails for an unknown
    // relationship, an object of another entity or another context.
    Status setRelated(const std::string& relationship,
                      const std::shared_ptr<ManagedObject>& object);

  protected:
    // Typed access for record classes. Their names are fixed in code, so a wrong name or
    // type is a programming error and stops the process.
    std::optional<std::string> textValue(const std::string& attribute) const;
    std::optional<int64_t> integerValue(const std::string& attribute) const;
    std::optional<double> decimalValue(const std::string& attribute) const;
    std::optional<bool> booleanValue(const std::string& attribute) const;
    std::optional<Date> dateValue(const std::string& attribute) const;
    std::optional<Blob> bytesValue(const std::string& attribute) const;
    void assign(const std::string& attribute, AttributeValue value);
    template <class T, class V>
    void assignOptional(const std::string& attribute, const std::optional<V>& value) {
        assign(attribute, value ? AttributeValue(T(*value)) : AttributeValue());
    }
    template <class T>
    std::shared_ptr<T> relatedAs(const std::string& relationship) const {
        return std::dynamic_pointer_cast<T>(related(relationship));
    }
    void link(const std::string& relationship, const std::shared_ptr<ManagedObject>& object);

  private:
    friend class ObjectContext;
    size_t requireAttribute(const std::string& attribute) const;
    // The attribute's value, or none when it holds none.
    template <class T>
    std::optional<T> typedValue(const std::string& attribute) const;

    const EntityDescription* const entity_;
    const int64_t key_;
    const std::weak_ptr<ObjectContext> context_;
    mutable std::mutex mutex_;
    std::vector<AttributeValue> values_;             // by attribute index
    std::vector<std::optional<int64_t>> relations_;  // primary key of the related object
};

using ObjectPtr = std::shared_ptr<ManagedObject>;

// What changed in a context since its observers last heard.
struct ChangeSet {
    std::set<std::string> entities;
    std::vector<ObjectPtr> inserted;
    std::vector<ObjectPtr> updated;
    std::vector<ObjectPtr> deleted;
    bool saved = false;  // the changes were just written to the store
};

class ObjectContext : public std::enable_shared_from_this<ObjectContext> {
  public:
    static std::shared_ptr<ObjectContext> make(std::shared_ptr<ObjectStore> store,
                                               dispatch::QueuePtr queue);
    ObjectContext(const ObjectContext&) = delete;
    ObjectContext& operator=(const ObjectContext&) = delete;

    const dispatch::QueuePtr& queue() const { return queue_; }
    const ObjectModel& model() const;
    // Runs the block on the context's queue later.
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and waits (inline when already there).
    void performAndWait(const std::function<void()>& block);

    // A new object of the entity with the model's defaults, pending until save. An unknown
    // entity is a programming error and stops the process.
    ObjectPtr insertObject(const std::string& entityName);
    template <class T>
    std::shared_ptr<T> insert() {
        return std::dynamic_pointer_cast<T>(insertObject(T::entityName));
    }
    // Marks the object deleted (pending until save) and clears relationships to it.
    void deleteObject(const ObjectPtr& object);

    // The saved objects that match, with this context's pending changes applied. A failure
    // (an unknown entity or attribute, an unreadable store) is an error, never an empty list.
    Result<std::vector<ObjectPtr>> fetch(const FetchRequest& request);
    template <class T>
    Result<std::vector<std::shared_ptr<T>>> fetch(const FetchRequest& request) {
        auto objects = fetch(request);
        if (!objects) return fail(objects.error());
        std::vector<std::shared_ptr<T>> typed;
        for (auto& object : *objects) {
            if (auto cast = std::dynamic_pointer_cast<T>(object)) typed.push_back(std::move(cast));
        }
        return typed;
    }
    Result<size_t> count(const FetchRequest& request);

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure nothing is written and the
    // error says why. After a passing failure (the file busy or full) the changes stay
    // pending and a later save can try again; changes the file refuses for good (error
    // code changeRefused) are dropped, their objects back to their saved state, so they
    // cannot block later saves.
    Status save();
    // Drops every pending change: inserted objects leave the context, changed and deleted
    // ones go back to what the file holds. After a failed save, this puts the context back
    // as it was at the last save, so a deletion that could not be written does not stay
    // pending (hidden from fetches) until some later save writes it.
    void rollback();
    // Tells observers about the changes since the last call, if any. Runs by itself once per
    // turn of the queue after a change, and at save.
    void processPendingChanges();
    // The observer runs on the context's queue.
    [[nodiscard]] Cancellable observeChanges(std::function<void(const ChangeSet&)> observer);

  private:
    friend class ManagedObject;
    ObjectContext(std::shared_ptr<ObjectStore> store, dispatch::QueuePtr queue);
    // Stops the process unless called on the context's own sequence: the main thread for the
    // main loop's context (the view context), the queue's tasks for a private queue's.
    void assertOwnThread(std::source_location where = std::source_location::current()) const;

    ObjectPtr registeredLocked(const EntityDescription& entity, int64_t key) const;
    ObjectPtr materializeLocked(const EntityDescription& entity, int64_t key,
                                std::vector<AttributeValue> values,
                                std::vector<std::optional<int64_t>> relations);
    ObjectPtr objectForKey(const EntityDescription& entity, int64_t key);
    void noteUpdated(const ObjectPtr& object);
    Status relate(const ObjectPtr& object, size_t relationship, const ObjectPtr& other);
    void clearInverseLocked(const ObjectPtr& object, size_t relationship);
    void scheduleProcessingLocked();
    Status validateLocked() const;
    void discardChangesLocked();

    using Key = std::pair<std::string, int64_t>;  // entity name, primary key

    const std::shared_ptr<ObjectStore> store_;
    const dispatch::QueuePtr queue_;
    // A private queue's sequence (none for the main loop's context); after queue_, which it
    // must not outlive.
    std::optional<dispatch::SequenceChecker> sequence_;
    mutable std::recursive_mutex mutex_;
    std::map<Key, std::weak_ptr<ManagedObject>> registered_;
    std::map<Key, ObjectPtr> inserted_;
    std::map<Key, ObjectPtr> updated_;
    std::map<Key, ObjectPtr> deleted_;
    ChangeSet unprocessed_;
    bool processingScheduled_ = false;
    std::shared_ptr<std::map<int, std::function<void(const ChangeSet&)>>> observers_ =
        std::make_shared<std::map<int, std::function<void(const ChangeSet&)>>>();
    int nextObserverId_ = 0;
};

}  // namespace platform::storage
