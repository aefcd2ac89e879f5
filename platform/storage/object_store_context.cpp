/*
 * Keeps a context's objects in memory and turns their edits into row writes for the ObjectStore.
 * Each ManagedObject holds its attribute values and relationship keys under its own mutex, while
 * its ObjectContext tracks inserted, updated and deleted objects by (entity name, key) and keeps
 * weak references so one row maps to one live object. Setters report edits through noteUpdated or
 * relate, which queue a single change notification on the context's queue. fetch and count merge
 * the file's rows with unsaved state, and save sends every pending change to ObjectStore::write in
 * one call, then notifies observers. Where both locks are held, the context mutex is taken before
 * an object's mutex.
 */
#include "platform/storage/object_store_context.h"

#include <algorithm>

#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/object_store.h"

namespace platform::storage {

namespace {

[[noreturn]] void programmingError(const std::string& message) {
    fatal(message);
}

template <class T>
std::optional<T> valueAs(const AttributeValue& value) {
    if (const auto* typed = std::get_if<T>(&value)) return *typed;
    return std::nullopt;
}

}  // namespace

// MARK: ManagedObject

ManagedObject::ManagedObject(ManagedObjectInit init)
    : entity_(init.entity), key_(init.key), context_(std::move(init.context)) {
    // Values start as the model's defaults, and every relationship starts unlinked (an empty key).
    for (const auto& attribute : entity_->attributes) values_.push_back(attribute.defaultValue);
    relations_.resize(entity_->relationships.size());
}

// These three checks read the context's pending maps, so an object whose context is gone reports
// false for all of them.
bool ManagedObject::isInserted() const {
    auto context = context_.lock();
    if (!context) return false;
    std::lock_guard lock(context->mutex_);
    return context->inserted_.contains({entityName(), key_});
}

bool ManagedObject::isUpdated() const {
    auto context = context_.lock();
    if (!context) return false;
    std::lock_guard lock(context->mutex_);
    return context->updated_.contains({entityName(), key_});
}

bool ManagedObject::isDeleted() const {
    auto context = context_.lock();
    if (!context) return false;
    std::lock_guard lock(context->mutex_);
    return context->deleted_.contains({entityName(), key_});
}

// An unknown attribute gives an empty value rather than an error; requireAttribute is the strict
// path.
AttributeValue ManagedObject::value(const std::string& attribute) const {
    auto index = entity_->attributeIndex(attribute);
    if (!index) return {};
    std::lock_guard lock(mutex_);
    return values_[*index];
}

Status ManagedObject::setValue(const std::string& attribute, AttributeValue value) {
    auto index = entity_->attributeIndex(attribute);
    if (!index) return fail("no attribute \"" + attribute + "\" in " + entityName());
    // The type is checked before the lock is taken, so a refused value leaves the object
    // unchanged.
    if (!valueFits(entity_->attributes[*index].type, value)) {
        return fail(entityName() + "." + attribute + " cannot take a " + describeKind(value) +
                    " value");
    }
    {
        std::lock_guard lock(mutex_);
        // Setting an equal value is a no-op, so it neither marks the object updated nor queues a
        // notification.
        if (compareValues(values_[*index], value) == 0) return {};
        values_[*index] = std::move(value);
    }
    // The object lock is released first, because noteUpdated takes the context mutex and the lock
    // order is context before object.
    if (auto context = context_.lock()) context->noteUpdated(shared_from_this());
    return {};
}

// Returns null for an unknown relationship, a lost context or no link. The partner may be read
// from the file through objectForKey, and is null if it is pending deletion there.
std::shared_ptr<ManagedObject> ManagedObject::related(const std::string& relationship) const {
    auto index = entity_->relationshipIndex(relationship);
    auto context = context_.lock();
    if (!index || !context) return nullptr;
    std::optional<int64_t> key;
    {
        std::lock_guard lock(mutex_);
        key = relations_[*index];
    }
    if (!key) return nullptr;
    const auto* destination =
        context->model().entity(entity_->relationships[*index].destinationEntity);
    return context->objectForKey(*destination, *key);
}

Status ManagedObject::setRelated(const std::string& relationship,
                                 const std::shared_ptr<ManagedObject>& object) {
    auto index = entity_->relationshipIndex(relationship);
    if (!index) return fail("no relationship \"" + relationship + "\" in " + entityName());
    auto context = context_.lock();
    if (!context) return fail(entityName() + " has no context");
    return context->relate(shared_from_this(), *index, object);
}

// Unlike value, an unknown attribute name here ends the program.
size_t ManagedObject::requireAttribute(const std::string& attribute) const {
    auto index = entity_->attributeIndex(attribute);
    if (!index)
        programmingError("ManagedObject: no attribute \"" + attribute + "\" in " + entityName());
    return *index;
}

// Gives nullopt both when the attribute is unset and when it holds another type, such as asking
// integerValue of a text attribute.
template <class T>
std::optional<T> ManagedObject::typedValue(const std::string& attribute) const {
    size_t index = requireAttribute(attribute);
    std::lock_guard lock(mutex_);
    return valueAs<T>(values_[index]);
}

std::optional<std::string> ManagedObject::textValue(const std::string& attribute) const {
    return typedValue<std::string>(attribute);
}

std::optional<int64_t> ManagedObject::integerValue(const std::string& attribute) const {
    return typedValue<int64_t>(attribute);
}

std::optional<double> ManagedObject::decimalValue(const std::string& attribute) const {
    return typedValue<double>(attribute);
}

std::optional<bool> ManagedObject::booleanValue(const std::string& attribute) const {
    return typedValue<bool>(attribute);
}

std::optional<Date> ManagedObject::dateValue(const std::string& attribute) const {
    return typedValue<Date>(attribute);
}

std::optional<Blob> ManagedObject::bytesValue(const std::string& attribute) const {
    return typedValue<Blob>(attribute);
}

// assign and link turn any failure of the checked setters into a fatal error.
void ManagedObject::assign(const std::string& attribute, AttributeValue value) {
    if (auto set = setValue(attribute, std::move(value)); !set)
        programmingError("ManagedObject: " + set.error().message);
}

void ManagedObject::link(const std::string& relationship,
                         const std::shared_ptr<ManagedObject>& object) {
    if (auto set = setRelated(relationship, object); !set)
        programmingError("ManagedObject: " + set.error().message);
}

// MARK: ObjectContext

std::shared_ptr<ObjectContext> ObjectContext::make(std::shared_ptr<ObjectStore> store,
                                                   dispatch::QueuePtr queue) {
    return std::shared_ptr<ObjectContext>(new ObjectContext(std::move(store), std::move(queue)));
}

ObjectContext::ObjectContext(std::shared_ptr<ObjectStore> store, dispatch::QueuePtr queue)
    : store_(std::move(store)), queue_(std::move(queue)) {
    // The main-queue context checks that it runs on the main thread; any other queue gets a
    // sequence checker of its own.
    if (queue_.get() != &dispatch::main()) sequence_.emplace(*queue_);
}

void ObjectContext::assertOwnThread(std::source_location where) const {
    // Code elsewhere reaches a context through perform or performAndWait.
    if (sequence_) {
        sequence_->assertCurrent(where);
    } else {
        dispatch::assertMainThread(where);
    }
}

const ObjectModel& ObjectContext::model() const {
    return store_->model();
}

void ObjectContext::perform(std::function<void()> block) {
    queue_->async(std::move(block));
}

void ObjectContext::performAndWait(const std::function<void()>& block) {
    queue_->sync(block);
}

// The key is taken from the store at once, so it is unique across connections even if this object
// is never saved. An entity factory can supply its own ManagedObject type.
ObjectPtr ObjectContext::insertObject(const std::string& entityName) {
    assertOwnThread();
    const auto* entity = model().entity(entityName);
    if (!entity) programmingError("ObjectContext: the model has no entity \"" + entityName + "\"");
    ManagedObjectInit init(entity, store_->allocateKey(*entity), weak_from_this());
    ObjectPtr object =
        entity->factory ? entity->factory(init) : std::make_shared<ManagedObject>(init);
    std::lock_guard lock(mutex_);
    Key key{entity->name, object->primaryKey()};
    registered_[key] = object;
    inserted_[key] = object;
    unprocessed_.entities.insert(entity->name);
    unprocessed_.inserted.push_back(object);
    scheduleProcessingLocked();
    return object;
}

void ObjectContext::deleteObject(const ObjectPtr& object) {
    assertOwnThread();
    // Null objects and objects of another context are ignored, and so is a second delete of the
    // same object.
    if (!object || object->context().get() != this) return;
    std::lock_guard lock(mutex_);
    Key key{object->entityName(), object->primaryKey()};
    if (deleted_.contains(key)) return;
    // Every link is cut on the partner's side first, which marks each partner as updated.
    for (size_t i = 0; i < object->entity().relationships.size(); ++i)
        clearInverseLocked(object, i);
    // An object inserted and deleted before any save needs no row write, so it leaves every map.
    if (inserted_.erase(key) > 0) {
        registered_.erase(key);  // never saved: it simply goes away
    } else {
        deleted_[key] = object;
    }
    // A deleted row gets no update write, so any earlier edit is dropped.
    updated_.erase(key);
    unprocessed_.entities.insert(key.first);
    unprocessed_.deleted.push_back(object);
    scheduleProcessingLocked();
}

// Clears the partner's back link only if it still points at this object. This relies on the model
// naming the inverse in the destination entity, since the index is dereferenced unchecked.
void ObjectContext::clearInverseLocked(const ObjectPtr& object, size_t relationship) {
    const auto& description = object->entity().relationships[relationship];
    std::optional<int64_t> otherKey;
    {
        std::lock_guard lock(object->mutex_);
        otherKey = object->relations_[relationship];
    }
    if (!otherKey) return;
    const auto* destination = model().entity(description.destinationEntity);
    auto other = objectForKey(*destination, *otherKey);
    if (!other) return;
    size_t inverse = *destination->relationshipIndex(description.inverseName);
    {
        std::lock_guard lock(other->mutex_);
        if (other->relations_[inverse] != object->primaryKey()) return;
        other->relations_[inverse].reset();
    }
    noteUpdated(other);
}

// Keeps one-to-one links symmetric. Example: A linked to B and C linked to D, then relate(A, C): B
// loses its link to A, D loses its link to C, C points at A and A at C, and A and C are marked
// updated along with B and D. A null other just unlinks.
Status ObjectContext::relate(const ObjectPtr& object, size_t relationship, const ObjectPtr& other) {
    const auto& description = object->entity().relationships[relationship];
    const auto* destination = model().entity(description.destinationEntity);
    // The partner must be of the destination entity and belong to this context.
    if (other && (&other->entity() != destination || other->context().get() != this)) {
        return fail(object->entityName() + "." + description.name + " cannot link this object");
    }
    size_t inverse = *destination->relationshipIndex(description.inverseName);
    std::lock_guard lock(mutex_);
    std::optional<int64_t> current;
    {
        std::lock_guard objectLock(object->mutex_);
        current = object->relations_[relationship];
    }
    // Linking an already linked pair changes nothing and queues no notification.
    if (other && current == other->primaryKey()) return {};
    // Unlink the old partner, and the new partner's old partner.
    clearInverseLocked(object, relationship);
    if (other) {
        clearInverseLocked(other, inverse);
        std::lock_guard otherLock(other->mutex_);
        other->relations_[inverse] = object->primaryKey();
    }
    {
        std::lock_guard objectLock(object->mutex_);
        object->relations_[relationship] =
            other ? std::optional<int64_t>(other->primaryKey()) : std::nullopt;
    }
    if (other) noteUpdated(other);
    noteUpdated(object);
    return {};
}

// Objects pending deletion are ignored. An inserted object stays only in inserted_, because its
// insert write carries the whole row anyway.
void ObjectContext::noteUpdated(const ObjectPtr& object) {
    std::lock_guard lock(mutex_);
    Key key{object->entityName(), object->primaryKey()};
    if (deleted_.contains(key)) return;
    if (!inserted_.contains(key)) updated_[key] = object;
    unprocessed_.entities.insert(key.first);
    // The same object may be listed several times in one change set, once per edit.
    unprocessed_.updated.push_back(object);
    scheduleProcessingLocked();
}

ObjectPtr ObjectContext::registeredLocked(const EntityDescription& entity, int64_t key) const {
    auto found = registered_.find({entity.name, key});
    return found == registered_.end() ? nullptr : found->second.lock();
}

ObjectPtr ObjectContext::materializeLocked(const EntityDescription& entity, int64_t key,
                                           std::vector<AttributeValue> values,
                                           std::vector<std::optional<int64_t>> relations) {
    // The row just read is discarded when the object is already live, so unsaved edits are never
    // overwritten by a fetch.
    if (auto existing = registeredLocked(entity, key)) return existing;  // its state is the newest
    ManagedObjectInit init(&entity, key, weak_from_this());
    ObjectPtr object =
        entity.factory ? entity.factory(init) : std::make_shared<ManagedObject>(init);
    object->values_ = std::move(values);
    object->relations_ = std::move(relations);
    registered_[{entity.name, key}] = object;
    return object;
}

// The registry is checked before the file. A failed read gives null, just like a missing row.
ObjectPtr ObjectContext::objectForKey(const EntityDescription& entity, int64_t key) {
    std::lock_guard lock(mutex_);
    if (deleted_.contains({entity.name, key})) return nullptr;
    if (auto existing = registeredLocked(entity, key)) return existing;
    auto row = store_->selectKey(entity, key);
    if (!row || !*row) return nullptr;
    return materializeLocked(entity, key, std::move((*row)->values), std::move((*row)->relations));
}

Result<std::vector<ObjectPtr>> ObjectContext::fetch(const FetchRequest& request) {
    assertOwnThread();
    const auto* entity = model().entity(request.entityName);
    if (!entity) {
        return fail(objectStoreError(ObjectStoreError::fetchFailed,
                                     "no entity \"" + request.entityName + "\""));
    }
    std::lock_guard lock(mutex_);
    auto pendingOf = [&](const std::map<Key, ObjectPtr>& objects) {
        std::vector<ObjectPtr> result;
        for (const auto& [key, object] : objects) {
            if (key.first == entity->name) result.push_back(object);
        }
        return result;
    };
    auto inserted = pendingOf(inserted_);
    auto updated = pendingOf(updated_);
    // With unsaved changes to this entity, the store's fetch limit is not applied, because local
    // state can change which rows belong. Example: limit 2, with the file's first match edited so
    // it no longer matches. The store would return rows 1 and 2, row 1 would be dropped, and row 3
    // would be missing.
    bool pending = !inserted.empty() || !updated.empty() || !pendingOf(deleted_).empty();

    auto rows = store_->select(*entity, request.predicate, request.sortDescriptors,
                               pending ? 0 : request.fetchLimit);
    if (!rows) return fail(rows.error());
    std::vector<ObjectPtr> result;
    for (auto& row : *rows) {
        Key key{entity->name, row.key};
        // Rows pending deletion are left out even though the file still holds them.
        if (deleted_.contains(key)) continue;
        auto object =
            materializeLocked(*entity, row.key, std::move(row.values), std::move(row.relations));
        result.push_back(object);
    }
    if (!pending) return result;

    // Unsaved state wins: drop what no longer matches, add what matches now.
    auto valuesOf = [](const ObjectPtr& object) {
        std::lock_guard objectLock(object->mutex_);
        return object->values_;
    };
    auto matches = [&](const ObjectPtr& object) {
        return !request.predicate ||
               predicateMatches(*request.predicate, *entity, valuesOf(object));
    };
    // Only updated objects are checked again; other rows from the store still hold the values the
    // store matched.
    std::erase_if(result, [&](const ObjectPtr& object) {
        return updated_.contains({entity->name, object->primaryKey()}) && !matches(object);
    });
    // Inserted objects, and updated objects whose file values did not match, are added when their
    // current values match.
    for (const auto* extra : {&inserted, &updated}) {
        for (const auto& object : *extra) {
            bool listed = std::any_of(result.begin(), result.end(),
                                      [&](const ObjectPtr& o) { return o == object; });
            if (!listed && matches(object)) result.push_back(object);
        }
    }
    std::vector<std::pair<std::vector<AttributeValue>, ObjectPtr>> keyed;
    for (auto& object : result) keyed.emplace_back(valuesOf(object), std::move(object));
    std::vector<size_t> sortColumns;
    for (const auto& descriptor : request.sortDescriptors)
        sortColumns.push_back(*entity->attributeIndex(descriptor.attribute));
    // Sort descriptors are applied in order, and ties fall back to the primary key so the result
    // order is stable.
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        for (size_t i = 0; i < sortColumns.size(); ++i) {
            int order = compareValues(a.first[sortColumns[i]], b.first[sortColumns[i]]);
            if (order != 0) return request.sortDescriptors[i].ascending ? order < 0 : order > 0;
        }
        return a.second->primaryKey() < b.second->primaryKey();
    });
    result.clear();
    for (auto& entry : keyed) result.push_back(std::move(entry.second));
    // The limit is applied only after merging and sorting, and a limit of 0 means no limit.
    if (request.fetchLimit > 0 && result.size() > request.fetchLimit)
        result.resize(request.fetchLimit);
    return result;
}

Result<size_t> ObjectContext::count(const FetchRequest& request) {
    assertOwnThread();
    const auto* entity = model().entity(request.entityName);
    if (!entity) {
        return fail(objectStoreError(ObjectStoreError::fetchFailed,
                                     "no entity \"" + request.entityName + "\""));
    }
    {
        std::lock_guard lock(mutex_);
        bool pending = false;
        for (const auto* objects : {&inserted_, &updated_, &deleted_}) {
            for (const auto& entry : *objects)
                pending = pending || entry.first.first == entity->name;
        }
        if (!pending) return store_->count(*entity, request.predicate);
    }
    // The fallback fetches every match without a limit, then caps the total. Example: 7 matches
    // with limit 5 gives 5.
    FetchRequest all = request;
    all.fetchLimit = 0;
    auto objects = fetch(all);
    if (!objects) return fail(objects.error());
    size_t total = objects->size();
    return request.fetchLimit > 0 ? std::min(total, request.fetchLimit) : total;
}

bool ObjectContext::hasChanges() const {
    std::lock_guard lock(mutex_);
    return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

// Deleted objects are not checked. The first required attribute that holds no value (monostate)
// fails the save.
Status ObjectContext::validateLocked() const {
    for (const auto* objects : {&inserted_, &updated_}) {
        for (const auto& [key, object] : *objects) {
            std::lock_guard objectLock(object->mutex_);
            const auto& attributes = object->entity().attributes;
            for (size_t i = 0; i < attributes.size(); ++i) {
                if (!attributes[i].optional &&
                    std::holds_alternative<std::monostate>(object->values_[i])) {
                    return fail(objectStoreError(
                        ObjectStoreError::validationFailed,
                        key.first + "." + attributes[i].name + " is a required value"));
                }
            }
        }
    }
    return {};
}

Status ObjectContext::save() {
    assertOwnThread();
    {
        std::lock_guard lock(mutex_);
        if (inserted_.empty() && updated_.empty() && deleted_.empty()) return {};
        if (auto valid = validateLocked(); !valid) return valid;
        // Inserts, then updates, then deletes go to the store in one all-or-nothing write.
        std::vector<detail::RowWrite> writes;
        auto rowOf = [](const ObjectPtr& object) {
            std::lock_guard objectLock(object->mutex_);
            return detail::StoredRow{object->primaryKey(), object->values_, object->relations_};
        };
        for (const auto& [key, object] : inserted_) {
            writes.push_back({detail::RowWrite::Kind::insert, &object->entity(), rowOf(object)});
        }
        for (const auto& [key, object] : updated_) {
            writes.push_back({detail::RowWrite::Kind::update, &object->entity(), rowOf(object)});
        }
        for (const auto& [key, object] : deleted_) {
            writes.push_back({detail::RowWrite::Kind::remove, &object->entity(),
                              detail::StoredRow{object->primaryKey(), {}, {}}});
        }
        if (auto written = store_->write(writes); !written) {
            // A passing failure keeps everything pending for a later save; a refusal would
            // refuse every later save that carries it, so its changes are dropped.
            if (written.error().code == static_cast<int>(ObjectStoreError::changeRefused))
                discardChangesLocked();
            return written;
        }
        // Deleted objects leave the registry, and registry entries whose objects are gone are
        // pruned.
        for (const auto& [key, object] : deleted_) registered_.erase(key);
        std::erase_if(registered_, [](const auto& entry) { return entry.second.expired(); });
        inserted_.clear();
        updated_.clear();
        deleted_.clear();
        // saved marks the change set even if no object changed afterwards, so observers still hear
        // of the save.
        unprocessed_.saved = true;
    }
    // Observers run before save returns, outside the context lock. A processing pass already
    // queued finds nothing left and returns.
    processPendingChanges();
    return {};
}

// Saving nothing and rolling back nothing both return early without a notification.
void ObjectContext::rollback() {
    assertOwnThread();
    std::lock_guard lock(mutex_);
    if (inserted_.empty() && updated_.empty() && deleted_.empty()) return;
    discardChangesLocked();  // observers hear on the next turn of the queue
}

// Expects the context mutex to be held. Inserted objects just leave the registry; callers holding
// them keep detached objects.
void ObjectContext::discardChangesLocked() {
    for (const auto& [key, object] : inserted_) {
        registered_.erase(key);
        unprocessed_.entities.insert(key.first);
    }
    // Changed and deleted objects go back to what the file holds.
    for (const auto* objects : {&updated_, &deleted_}) {
        for (const auto& [key, object] : *objects) {
            unprocessed_.entities.insert(key.first);
            auto row = store_->selectKey(object->entity(), key.second);
            // A row that is gone from the file, or that cannot be read, removes the object from
            // the registry instead.
            if (!row || !*row) {
                registered_.erase(key);
                continue;
            }
            std::lock_guard objectLock(object->mutex_);
            object->values_ = std::move((*row)->values);
            object->relations_ = std::move((*row)->relations);
        }
    }
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    scheduleProcessingLocked();
}

void ObjectContext::scheduleProcessingLocked() {
    // Any number of changes before the queue's next turn share one processing pass and one
    // notification.
    if (processingScheduled_) return;
    processingScheduled_ = true;
    queue_->async(bindWeak(this, &ObjectContext::processPendingChanges));
}

void ObjectContext::processPendingChanges() {
    assertOwnThread();
    ChangeSet changes;
    std::vector<std::function<void(const ChangeSet&)>> observers;
    {
        std::lock_guard lock(mutex_);
        processingScheduled_ = false;
        // A pass with no changed entity and no save reports nothing.
        if (unprocessed_.entities.empty() && !unprocessed_.saved) return;
        // The change set is swapped for an empty one and the observers are copied under the lock.
        // Observers then run unlocked, so they can call back into the context.
        changes = std::exchange(unprocessed_, ChangeSet{});
        for (const auto& [id, observer] : *observers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(changes);
}

// The Cancellable removes the observer only if the context still exists; cancelling after the
// context is gone does nothing.
Cancellable ObjectContext::observeChanges(std::function<void(const ChangeSet&)> observer) {
    std::lock_guard lock(mutex_);
    int id = nextObserverId_++;
    (*observers_)[id] = std::move(observer);
    std::weak_ptr<ObjectContext> weak = weak_from_this();
    return Cancellable([weak, id] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->observers_->erase(id);
        }
    });
}

}  // namespace platform::storage
