/*
 * Stores model entities as rows in a SQLite file. ObjectStore opens the file and prepares its
 * schema in one exclusive transaction: a table per entity keyed by Z_PK, a column added for each
 * missing attribute and relationship, and a shared key table. After that it serves selects, counts
 * and batched writes under one mutex. SQL text is built only from model names and Z_ names, while
 * values are always bound as parameters. New keys come from the shared counter table in an
 * immediate transaction, or from the connection's own counter when the file cannot be written.
 * PersistentContainer creates and closes up the folder and file, opens the store once, and gives
 * it a context on the main queue.
 */
#include "platform/storage/object_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::storage {

namespace {

constexpr const char* kKeyColumn = "\"Z_PK\"";
// The last key handed out per entity. Keys are taken from here inside a write transaction,
// so every connection to the file, in any process, gets keys no other has had.
constexpr const char* kKeyTable = "\"Z_PRIMARYKEY\"";

// Wraps a model name in double quotes so SQLite reads it as an identifier and not as a keyword.
std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

// Booleans and dates are stored as integers; a value outside the enumeration falls back to BLOB.
const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::text:
        case AttributeType::url:
            return "TEXT";
        case AttributeType::decimal:
            return "REAL";
        case AttributeType::bytes:
            return "BLOB";
        case AttributeType::integer:
        case AttributeType::integer32:
        case AttributeType::boolean:
        case AttributeType::date:
            return "INTEGER";
    }
    return "BLOB";
}

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    // A failed prepare leaves the handle null, which ok() reports; the destructor finalises a null
    // handle harmlessly.
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    std::string errorText() const { return sqlite3_errmsg(db_); }

    // SQLITE_TRANSIENT makes SQLite copy text and blobs, so the value may go away once it is
    // bound. A Date is stored as its tick count, which column() reads back as microseconds.
    int bind(int index, const AttributeValue& value) {
        auto* s = statement_;
        return std::visit(
            [&](const auto& v) -> int {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>) return sqlite3_bind_null(s, index);
                if constexpr (std::is_same_v<V, std::string>) {
                    return sqlite3_bind_text(s, index, v.data(), static_cast<int>(v.size()),
                                             SQLITE_TRANSIENT);
                }
                if constexpr (std::is_same_v<V, int64_t>) return sqlite3_bind_int64(s, index, v);
                if constexpr (std::is_same_v<V, double>) return sqlite3_bind_double(s, index, v);
                if constexpr (std::is_same_v<V, bool>) return sqlite3_bind_int(s, index, v ? 1 : 0);
                if constexpr (std::is_same_v<V, Date>) {
                    return sqlite3_bind_int64(s, index, v.time_since_epoch().count());
                }
                if constexpr (std::is_same_v<V, Blob>) {
                    // An empty blob is bound as a zero-length blob so it is stored as an empty
                    // value, not as NULL.
                    if (v.empty()) return sqlite3_bind_zeroblob(s, index, 0);
                    return sqlite3_bind_blob(s, index, v.data(), static_cast<int>(v.size()),
                                             SQLITE_TRANSIENT);
                }
                return SQLITE_MISUSE;
            },
            value);
    }
    // A missing relationship key is stored as NULL.
    int bindKey(int index, const std::optional<int64_t>& key) {
        return key ? sqlite3_bind_int64(statement_, index, *key)
                   : sqlite3_bind_null(statement_, index);
    }

    // Reads a column of an untrusted file into the attribute's type.
    AttributeValue column(int index, AttributeType type) const {
        auto* s = statement_;
        // A NULL column becomes the empty value for every type, before any type-specific read.
        if (sqlite3_column_type(s, index) == SQLITE_NULL) return {};
        switch (type) {
            case AttributeType::text:
            case AttributeType::url: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
                return std::string(text ? text : "",
                                   static_cast<size_t>(sqlite3_column_bytes(s, index)));
            }
            case AttributeType::integer:
                return static_cast<int64_t>(sqlite3_column_int64(s, index));
            case AttributeType::integer32:
                // integer32 is read through the 32-bit accessor and then widened.
                return static_cast<int64_t>(sqlite3_column_int(s, index));
            case AttributeType::decimal:
                return sqlite3_column_double(s, index);
            case AttributeType::boolean:
                return sqlite3_column_int64(s, index) != 0;
            case AttributeType::date:
                return Date(std::chrono::microseconds(sqlite3_column_int64(s, index)));
            case AttributeType::bytes: {
                const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(s, index));
                return Blob(data, data + sqlite3_column_bytes(s, index));
            }
        }
        return {};
    }
    std::optional<int64_t> keyColumn(int index) const {
        if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(statement_, index);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// sqlite3_exec's own message is preferred and then freed; the connection's last error text is the
// fallback.
Status execute(sqlite3* db, const std::string& sql, ObjectStoreError code) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return fail(objectStoreError(code, text));
    }
    return {};
}

// Equality uses IS and IS NOT, so comparing with an empty value, bound as NULL, matches NULL
// columns, where = would never be true.
const char* sqlOperator(Predicate::Operator op) {
    switch (op) {
        case Predicate::Operator::equal:
            return " IS ?";
        case Predicate::Operator::notEqual:
            return " IS NOT ?";
        case Predicate::Operator::less:
            return " < ?";
        case Predicate::Operator::lessOrEqual:
            return " <= ?";
        case Predicate::Operator::greater:
            return " > ?";
        case Predicate::Operator::greaterOrEqual:
            return " >= ?";
    }
    return " IS ?";
}

// The WHERE text of a predicate with its values to bind, in order. Only checked model
// names enter the text.
Status appendWhere(const EntityDescription& entity, const Predicate& predicate, std::string& sql,
                   std::vector<AttributeValue>& bindings) {
    // Recursive: a comparison must name one of the entity's attributes and carry a value that fits
    // its type. Values are appended to bindings in the same order as their "?" in the text.
    // Example: all of (a == x, any of (b < y)) gives ("a" IS ? AND ("b" < ?)) with bindings [x,
    // y].
    if (const auto* comparison = std::get_if<Predicate::Comparison>(&predicate.node())) {
        auto index = entity.attributeIndex(comparison->attribute);
        if (!index) {
            return fail(objectStoreError(
                ObjectStoreError::fetchFailed,
                "no attribute \"" + comparison->attribute + "\" in " + entity.name));
        }
        if (!valueFits(entity.attributes[*index].type, comparison->value)) {
            return fail(objectStoreError(ObjectStoreError::fetchFailed,
                                         std::string("a ") + describeKind(comparison->value) +
                                             " value cannot match " + entity.name + "." +
                                             comparison->attribute));
        }
        sql += quoted(comparison->attribute) + sqlOperator(comparison->op);
        bindings.push_back(comparison->value);
        return {};
    }
    const auto& compound = std::get<Predicate::Compound>(predicate.node());
    if (compound.terms.empty()) {
        // An empty "all" is always true and an empty "any" is always false.
        sql += compound.requireAll ? "1" : "0";
        return {};
    }
    sql += "(";
    for (size_t i = 0; i < compound.terms.size(); ++i) {
        if (i > 0) sql += compound.requireAll ? " AND " : " OR ";
        if (auto appended = appendWhere(entity, compound.terms[i], sql, bindings); !appended)
            return appended;
    }
    sql += ")";
    return {};
}

// The order is key, then attributes, then relationships, and readRow and the INSERT in runWrite
// depend on it.
std::string columnList(const EntityDescription& entity) {
    std::string columns = kKeyColumn;
    for (const auto& attribute : entity.attributes) columns += ", " + quoted(attribute.name);
    for (const auto& relationship : entity.relationships)
        columns += ", " + quoted(relationship.name);
    return columns;
}

// Column 0 is the key; the later columns follow columnList's order.
detail::StoredRow readRow(const Statement& statement, const EntityDescription& entity) {
    detail::StoredRow row;
    row.key = sqlite3_column_int64(statement.get(), 0);
    int column = 1;
    for (const auto& attribute : entity.attributes)
        row.values.push_back(statement.column(column++, attribute.type));
    for (size_t i = 0; i < entity.relationships.size(); ++i)
        row.relations.push_back(statement.keyColumn(column++));
    return row;
}

// Binds values and then relations from index first upward; it stops at the first bind SQLite
// rejects.
Status bindRow(Statement& statement, const detail::StoredRow& row, int first) {
    int index = first;
    for (const auto& value : row.values) {
        if (statement.bind(index++, value) != SQLITE_OK) return fail(statement.errorText());
    }
    for (const auto& relation : row.relations) {
        if (statement.bindKey(index++, relation) != SQLITE_OK) return fail(statement.errorText());
    }
    return {};
}

// Builds DELETE, INSERT or UPDATE for one row. With 2 attributes and 1 relationship, an insert
// binds the key at 1, values at 2–3 and the relation at 4; an update binds values at 1–2, the
// relation at 3 and the key at 4.
Status runWrite(sqlite3* db, const detail::RowWrite& write) {
    const auto& entity = *write.entity;
    const std::string table = quoted(entity.name);
    std::string sql;
    if (write.kind == detail::RowWrite::Kind::remove) {
        sql = "DELETE FROM " + table + " WHERE " + kKeyColumn + " = ?";
    } else if (write.kind == detail::RowWrite::Kind::insert) {
        std::string placeholders = "?";
        for (size_t i = 0; i < entity.attributes.size() + entity.relationships.size(); ++i)
            placeholders += ", ?";
        sql =
            "INSERT INTO " + table + " (" + columnList(entity) + ") VALUES (" + placeholders + ")";
    } else {
        std::string assignments;
        auto add = [&](const std::string& name) {
            if (!assignments.empty()) assignments += ", ";
            assignments += quoted(name) + " = ?";
        };
        for (const auto& attribute : entity.attributes) add(attribute.name);
        for (const auto& relationship : entity.relationships) add(relationship.name);
        sql = "UPDATE " + table + " SET " + assignments + " WHERE " + kKeyColumn + " = ?";
    }
    Statement statement(db, sql);
    if (!statement.ok()) return fail(statement.errorText());
    int keyIndex = 1;
    if (write.kind == detail::RowWrite::Kind::insert) {
        sqlite3_bind_int64(statement.get(), 1, write.row.key);
        if (auto bound = bindRow(statement, write.row, 2); !bound) return bound;
    } else if (write.kind == detail::RowWrite::Kind::update) {
        if (auto bound = bindRow(statement, write.row, 1); !bound) return bound;
        keyIndex = static_cast<int>(write.row.values.size() + write.row.relations.size()) + 1;
        sqlite3_bind_int64(statement.get(), keyIndex, write.row.key);
    } else {
        sqlite3_bind_int64(statement.get(), keyIndex, write.row.key);
    }
    // & 0xff reduces an extended result code to its primary code, which write() compares with
    // SQLITE_CONSTRAINT.
    if (int step = sqlite3_step(statement.get()); step != SQLITE_DONE) {
        // The primary result code travels in the error so the caller can tell a refusal
        // (a constraint) from a passing failure (a busy or full file).
        return fail(Error("sqlite", step & 0xff, statement.errorText()));
    }
    return {};
}

}  // namespace

namespace {

// The store holds what the user made (and unfinished uploads' signatures): its folder is
// the user's alone (0700) and so is the file (0600), created so before SQLite opens it.
// SQLite gives its journal files the mode of the store file. Stores made before this are
// closed up on their next opening.
Status makePrivate(const std::filesystem::path& file) {
    // The folder's mode is changed first; then the file is opened with O_CREAT at 0600, and
    // O_NOFOLLOW refuses a link at its name. fchmod on the descriptor closes up a file that
    // already existed, whose mode open leaves unchanged.
    const auto folder = file.parent_path();
    if (::chmod(folder.c_str(), 0700) != 0)
        return fail(Error("file", errno, folder.string() + ": " + std::strerror(errno)));
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error("file", errno, file.string() + ": " + std::strerror(errno)));
    const int changed = ::fchmod(fd, 0600);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    if (changed != 0)
        return fail(Error("file", error, file.string() + ": " + std::strerror(error)));
    return {};
}

}  // namespace

Error objectStoreError(ObjectStoreError code, std::string message) {
    return Error(kObjectStoreErrorDomain, static_cast<int>(code), std::move(message));
}

// The model is validated before anything is opened; FULLMUTEX lets the connection be used from any
// thread. A store whose schema preparation fails is dropped here, and its destructor closes the
// connection.
Result<std::shared_ptr<ObjectStore>> ObjectStore::open(ObjectModel model,
                                                       const std::filesystem::path& file,
                                                       ObjectStoreOptions options) {
    if (auto valid = model.validate(); !valid) {
        return fail(objectStoreError(ObjectStoreError::invalidModel, valid.error().message));
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "cannot open " + file.string();
        // A failed open can still return a handle, which must be closed; closing a null one does
        // nothing.
        sqlite3_close(db);
        return fail(objectStoreError(ObjectStoreError::openFailed, message + ": " + file.string()));
    }
    // The same busy time-out bounds SQLite's waits and the retry loop in prepareSchema.
    sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
    std::shared_ptr<ObjectStore> store(new ObjectStore(std::move(model), file, db));
    if (auto prepared = store->prepareSchema(options.busyTimeout); !prepared)
        return fail(prepared.error());
    return store;
}

ObjectStore::ObjectStore(ObjectModel model, std::filesystem::path file, sqlite3* db)
    : model_(std::move(model)), file_(std::move(file)), db_(db) {}

ObjectStore::~ObjectStore() {
    sqlite3_close_v2(db_);
}

// Each try sets WAL, takes the exclusive lock, prepares and commits, rolling back on failure. Only
// a busy or locked answer is retried, every 5 ms until patience has passed: with a patience of 2
// seconds, that is up to about 400 tries.
Status ObjectStore::prepareSchema(std::chrono::milliseconds patience) {
    std::lock_guard lock(mutex_);
    constexpr auto kOpen = ObjectStoreError::openFailed;
    // Any number of processes may open a new or an old file at once: the set-up is one
    // exclusive transaction, and each looks at what the file has only once it holds it.
    // Switching to WAL and taking the transaction can meet another process's lock without
    // SQLite waiting for it (it answers "database is locked" at once where waiting could
    // deadlock), so a busy set-up is tried again until the busy time-out has passed.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Status prepared = execute(db_, "PRAGMA journal_mode=WAL", kOpen);
        if (prepared) {
            prepared = execute(db_, "BEGIN EXCLUSIVE", kOpen);
            if (prepared) {
                prepared = prepareSchemaLocked();
                if (prepared) prepared = execute(db_, "COMMIT", kOpen);
                if (!prepared) (void)execute(db_, "ROLLBACK", kOpen);
            }
        }
        if (prepared) return prepared;
        // Masked to the primary code so that extended busy codes also count as busy.
        const int code = sqlite3_errcode(db_) & 0xff;
        const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        if (!busy || std::chrono::steady_clock::now() >= deadline) return prepared;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs inside the exclusive transaction, so it looks at the file only once no other process can
// change it. It also sets lastKeys_ from each table's largest key in use.
Status ObjectStore::prepareSchemaLocked() {
    constexpr auto kOpen = ObjectStoreError::openFailed;
    for (const auto& entity : model_.entities) {
        const std::string table = quoted(entity.name);
        if (auto made = execute(
                db_,
                "CREATE TABLE IF NOT EXISTS " + table + " (" + kKeyColumn + " INTEGER PRIMARY KEY)",
                kOpen);
            !made) {
            return made;
        }
        std::set<std::string> columns;
        Statement info(db_, "PRAGMA table_info(" + table + ")");
        if (!info.ok()) return fail(objectStoreError(kOpen, info.errorText()));
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            // Column 1 of table_info is the column's name.
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
        }
        // A table with the entity's name but no Z_PK column is refused, not altered.
        if (!columns.contains("Z_PK")) {
            return fail(objectStoreError(kOpen, "table " + entity.name + " of " + file_.string() +
                                                    " was not made by this store"));
        }
        // Attributes and relationships the file does not have yet become new columns.
        auto addColumn = [&](const std::string& name, const char* type) -> Status {
            if (columns.contains(name)) return {};
            return execute(db_, "ALTER TABLE " + table + " ADD COLUMN " + quoted(name) + " " + type,
                           kOpen);
        };
        for (const auto& attribute : entity.attributes) {
            if (auto added = addColumn(attribute.name, columnType(attribute.type)); !added)
                return added;
            if (attribute.indexed) {
                // The index name joins entity and attribute, so it is unique per attribute across
                // the file.
                auto indexed = execute(db_,
                                       "CREATE INDEX IF NOT EXISTS " +
                                           quoted(entity.name + "_" + attribute.name) + " ON " +
                                           table + " (" + quoted(attribute.name) + ")",
                                       kOpen);
                if (!indexed) return indexed;
            }
        }
        for (const auto& relationship : entity.relationships) {
            if (auto added = addColumn(relationship.name, "INTEGER"); !added) return added;
        }
        Statement last(db_, "SELECT MAX(" + std::string(kKeyColumn) + ") FROM " + table);
        if (!last.ok() || sqlite3_step(last.get()) != SQLITE_ROW) {
            return fail(objectStoreError(kOpen, last.errorText()));
        }
        // MAX of an empty table is NULL, which reads as 0, so the first local key is 1.
        lastKeys_[entity.name] = sqlite3_column_int64(last.get(), 0);
    }
    // Files made before keys were shared lack this table; their keys go on from the
    // largest one in use.
    return execute(db_,
                   std::string("CREATE TABLE IF NOT EXISTS ") + kKeyTable +
                       " (\"Z_ENTITY\" TEXT PRIMARY KEY, \"Z_MAX\" INTEGER NOT NULL)",
                   kOpen);
}

// Raising last to the shared key keeps the local fallback ahead of every shared key this
// connection has seen: if last is 7 and the counter gives 12, last becomes 12, and a later
// fallback returns 13.
int64_t ObjectStore::allocateKey(const EntityDescription& entity) {
    std::lock_guard lock(mutex_);
    auto& last = lastKeys_[entity.name];
    if (auto shared = allocateSharedKeyLocked(entity)) {
        last = std::max(last, *shared);
        return *shared;
    }
    // The file could not be written (held by another writer past the busy time-out, or
    // full): a key of this connection's own. Should another have taken it meanwhile, the
    // save that carries it is refused and dropped; later saves are not held up by it.
    return ++last;
}

// One upsert past both the counter and the table's largest key. With no counter row and 4 as the
// table's largest key it gives 5; with Z_MAX 9 and 4 in the table, 10; with Z_MAX 3 and 8 in the
// table, 9.
std::optional<int64_t> ObjectStore::allocateSharedKeyLocked(const EntityDescription& entity) {
    constexpr auto kSave = ObjectStoreError::saveFailed;
    if (!execute(db_, "BEGIN IMMEDIATE", kSave)) return std::nullopt;
    // Past the counter and past every key in the table (rows written by a program that
    // did not know the counter).
    const std::string sql =
        std::string("INSERT INTO ") + kKeyTable + " (\"Z_ENTITY\", \"Z_MAX\") VALUES (?, " +
        "(SELECT IFNULL(MAX(" + kKeyColumn + "), 0) FROM " + quoted(entity.name) +
        ") + 1) ON CONFLICT (\"Z_ENTITY\") DO UPDATE SET \"Z_MAX\" = MAX(\"Z_MAX\", " +
        "(SELECT IFNULL(MAX(" + kKeyColumn + "), 0) FROM " + quoted(entity.name) +
        ")) + 1 RETURNING \"Z_MAX\"";
    std::optional<int64_t> key;
    {
        // Scoped so the statement is finalised before COMMIT runs.
        Statement statement(db_, sql);
        if (statement.ok()) {
            sqlite3_bind_text(statement.get(), 1, entity.name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement.get()) == SQLITE_ROW)
                key = sqlite3_column_int64(statement.get(), 0);
            // Steps the statement to its end so it has finished before the transaction commits.
            while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            }
        }
    }
    // Without a key or a commit the transaction is rolled back, and the caller falls back to its
    // own counter.
    if (!key || !execute(db_, "COMMIT", kSave)) {
        (void)execute(db_, "ROLLBACK", kSave);
        return std::nullopt;
    }
    return key;
}

// The SQL is built, and its names checked, before the mutex is taken. The key is always the last
// sort term, so equal sort values come out in key order and the trailing comma of each term is
// closed: sort by date descending with limit 10 gives ORDER BY "date" DESC, "Z_PK" ASC LIMIT 10.
Result<std::vector<detail::StoredRow>> ObjectStore::select(
    const EntityDescription& entity, const std::optional<Predicate>& predicate,
    const std::vector<SortDescriptor>& sort, size_t limit) {
    std::string sql = "SELECT " + columnList(entity) + " FROM " + quoted(entity.name);
    std::vector<AttributeValue> bindings;
    if (predicate) {
        sql += " WHERE ";
        if (auto where = appendWhere(entity, *predicate, sql, bindings); !where)
            return fail(where.error());
    }
    sql += " ORDER BY ";
    for (const auto& descriptor : sort) {
        if (!entity.attributeIndex(descriptor.attribute)) {
            return fail(objectStoreError(
                ObjectStoreError::fetchFailed,
                "no attribute \"" + descriptor.attribute + "\" in " + entity.name));
        }
        sql += quoted(descriptor.attribute) + (descriptor.ascending ? " ASC, " : " DESC, ");
    }
    sql += std::string(kKeyColumn) + " ASC";
    // A limit of 0 means no limit.
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);

    std::lock_guard lock(mutex_);
    Statement statement(db_, sql);
    if (!statement.ok())
        return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
    for (size_t i = 0; i < bindings.size(); ++i)
        statement.bind(static_cast<int>(i) + 1, bindings[i]);
    std::vector<detail::StoredRow> rows;
    for (;;) {
        int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW)
            return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
        rows.push_back(readRow(statement, entity));
    }
    return rows;
}

Result<std::optional<detail::StoredRow>> ObjectStore::selectKey(const EntityDescription& entity,
                                                                int64_t key) {
    std::string sql = "SELECT " + columnList(entity) + " FROM " + quoted(entity.name) + " WHERE " +
                      kKeyColumn + " = ?";
    std::lock_guard lock(mutex_);
    Statement statement(db_, sql);
    if (!statement.ok())
        return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
    sqlite3_bind_int64(statement.get(), 1, key);
    int step = sqlite3_step(statement.get());
    // No row is a successful empty answer, not an error.
    if (step == SQLITE_DONE) return std::optional<detail::StoredRow>();
    if (step != SQLITE_ROW)
        return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
    return std::optional<detail::StoredRow>(readRow(statement, entity));
}

Result<size_t> ObjectStore::count(const EntityDescription& entity,
                                  const std::optional<Predicate>& predicate) {
    std::string sql = "SELECT COUNT(*) FROM " + quoted(entity.name);
    std::vector<AttributeValue> bindings;
    if (predicate) {
        sql += " WHERE ";
        if (auto where = appendWhere(entity, *predicate, sql, bindings); !where)
            return fail(where.error());
    }
    std::lock_guard lock(mutex_);
    Statement statement(db_, sql);
    if (!statement.ok())
        return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
    for (size_t i = 0; i < bindings.size(); ++i)
        statement.bind(static_cast<int>(i) + 1, bindings[i]);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        return fail(objectStoreError(ObjectStoreError::fetchFailed, statement.errorText()));
    }
    return static_cast<size_t>(sqlite3_column_int64(statement.get(), 0));
}

// All writes share one IMMEDIATE transaction: the first failure rolls back every earlier write in
// the batch, and a constraint failure is reported as changeRefused, a refusal, instead of
// saveFailed.
Status ObjectStore::write(const std::vector<detail::RowWrite>& writes) {
    std::lock_guard lock(mutex_);
    constexpr auto kSave = ObjectStoreError::saveFailed;
    if (auto begun = execute(db_, "BEGIN IMMEDIATE", kSave); !begun) return begun;
    for (const auto& write : writes) {
        if (auto written = runWrite(db_, write); !written) {
            (void)execute(db_, "ROLLBACK", kSave);
            const bool refused = written.error().code == SQLITE_CONSTRAINT;
            return fail(objectStoreError(refused ? ObjectStoreError::changeRefused : kSave,
                                         written.error().message));
        }
    }
    if (auto committed = execute(db_, "COMMIT", kSave); !committed) {
        (void)execute(db_, "ROLLBACK", kSave);
        return committed;
    }
    return {};
}

PersistentContainer::PersistentContainer(std::string name, ObjectModel model,
                                         std::filesystem::path folder, ObjectStoreOptions options)
    : name_(std::move(name)),
      model_(std::move(model)),
      folder_(std::move(folder)),
      options_(options) {}

std::filesystem::path PersistentContainer::storeFile() const {
    // An empty folder means the app's current data folder; the file is the name plus ".sqlite".
    auto folder = folder_.empty() ? AppFolders::current().data : folder_;
    return folder / (name_ + ".sqlite");
}

// Does nothing once a store is open. The order matters: the folder must exist before makePrivate
// creates the file, and the file must be private before SQLite opens it. A failure leaves store_
// unset, so a later call tries again.
Status PersistentContainer::loadPersistentStores() {
    std::lock_guard lock(mutex_);
    if (store_) return {};
    auto file = storeFile();
    if (auto made = createFolders(file.parent_path()); !made) {
        return fail(objectStoreError(ObjectStoreError::openFailed, made.error().message));
    }
    if (auto made = makePrivate(file); !made) {
        return fail(objectStoreError(ObjectStoreError::openFailed, made.error().message));
    }
    auto opened = ObjectStore::open(model_, file, options_);
    if (!opened) return fail(opened.error());
    store_ = *opened;
    viewContext_ = ObjectContext::make(store_, dispatch::mainQueue());
    return {};
}

std::shared_ptr<ObjectContext> PersistentContainer::viewContext() const {
    // Read under the same mutex that loadPersistentStores sets it under.
    std::lock_guard lock(mutex_);
    return viewContext_;
}

}  // namespace platform::storage
