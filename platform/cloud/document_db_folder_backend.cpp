/*
 * Serves documents from a folder tree of JSON files and tells watchers when the tree changes. Each
 * read goes to disk: a reference's segments become folders, its last segment becomes a file name,
 * and the file's JSON object is converted by valueFromJson. The watch state lives in a shared
 * Watch. The first watchChanges takes a fingerprint of every .json file's time and size and starts
 * a repeating timer on a serial queue. Each tick, or checkForChanges, compares a fresh fingerprint
 * and calls every watcher when it differs.
 */
#include "platform/cloud/document_db_folder_backend.h"

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/base/bind_weak.h"
#include "platform/dispatch/timer.h"
#include "platform/storage/files.h"

namespace platform::cloud {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDomain = "platform.cloud.documents";
constexpr const char* kExtension = ".json";

// Converts recursively. The first element or member that fails ends the whole conversion with that
// error, and JSON kinds with no field type fall to the default case.
Result<FieldValue> valueFromJson(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return FieldValue();
        case json::value_t::boolean:
            return FieldValue(value.get<bool>());
        case json::value_t::number_integer:
            return FieldValue(value.get<int64_t>());
        // Non-negative integer literals parse as unsigned, so most whole numbers arrive here.
        // Values up to the int64 maximum become integers, while 9223372036854775808 fails.
        case json::value_t::number_unsigned: {
            auto number = value.get<uint64_t>();
            if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return fail("integer out of range: " + value.dump());
            }
            return FieldValue(static_cast<int64_t>(number));
        }
        case json::value_t::number_float:
            return FieldValue(value.get<double>());
        case json::value_t::string:
            return FieldValue(value.get<std::string>());
        case json::value_t::array: {
            FieldValue::Array items;
            for (const auto& item : value) {
                auto converted = valueFromJson(item);
                if (!converted) return converted;
                items.push_back(std::move(*converted));
            }
            return FieldValue(std::move(items));
        }
        case json::value_t::object: {
            FieldMap fields;
            for (const auto& [key, item] : value.items()) {
                auto converted = valueFromJson(item);
                if (!converted) return converted;
                fields.emplace(key, std::move(*converted));
            }
            return FieldValue(std::move(fields));
        }
        default:
            return fail("unsupported JSON value");
    }
}

// The folder of a path of safe segments below the root.
Result<fs::path> folderOf(const fs::path& root, const std::vector<std::string>& segments) {
    fs::path folder = root;
    // Each segment is checked before it is appended; the first unusable one ends with error code
    // 1.
    for (const auto& segment : segments) {
        if (!storage::isSafePathSegment(segment)) {
            return fail(Error(kDomain, 1, "not a usable path segment: \"" + segment + "\""));
        }
        folder /= segment;
    }
    return folder;
}

Result<FieldMap> readFields(const fs::path& file) {
    // A read error passes through unchanged. A parse error gets code 2 and the file name in front,
    // e.g. "tabs.json: not valid JSON".
    auto text = storage::readText(file);
    if (!text) return fail(text.error());
    auto fields = fieldsFromJson(*text);
    if (!fields)
        return fail(Error(kDomain, 2, file.filename().string() + ": " + fields.error().message));
    return fields;
}

}  // namespace

Result<FieldMap> fieldsFromJson(std::string_view text) {
    // Parses without exceptions, so invalid text yields a discarded value. The object check runs
    // before the conversion, so value->map() below always holds a map.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return fail("not valid JSON");
    if (!parsed.is_object()) return fail("a document must be a JSON object");
    auto value = valueFromJson(parsed);
    if (!value) return fail(value.error());
    return *value->map();
}

// Shared by the backend and each cancel handle. The poll timer and the handles are given only weak
// pointers to it.
struct FolderDocumentBackend::Watch {
    struct FileStamp {
        int64_t modified;
        uintmax_t size;
        bool operator==(const FileStamp&) const = default;
    };
    using Fingerprint = std::map<std::string, FileStamp>;

    explicit Watch(fs::path root) : root(std::move(root)) {}

    // Lists every regular .json file below the root by full path, with its write time and size; a
    // file whose time or size cannot be read is left out. Adding or removing a file, or changing
    // its time or size, makes two fingerprints differ.
    Fingerprint fingerprint() const {
        Fingerprint stamps;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() != kExtension) continue;
            auto modified = it->last_write_time(ec).time_since_epoch().count();
            auto size = it->file_size(ec);
            if (!ec)
                stamps.emplace(it->path().string(),
                               FileStamp{static_cast<int64_t>(modified), size});
        }
        return stamps;
    }

    // The tree is scanned outside the lock; only the compare and the swap happen under it.
    // Watchers are copied out and called after unlocking, so a callback may add or cancel a watch
    // without deadlocking, and a cancelled callback stays alive until it returns.
    void check() {
        auto current = fingerprint();
        std::vector<std::shared_ptr<std::function<void()>>> toTell;
        {
            std::lock_guard lock(mutex);
            if (current == lastFingerprint) return;
            lastFingerprint = std::move(current);
            for (const auto& [id, watcher] : watchers) toTell.push_back(watcher);
        }
        for (const auto& watcher : toTell) (*watcher)();
    }

    const fs::path root;
    const dispatch::QueuePtr pollQueue = dispatch::makeSerialQueue("document-db-poll");
    std::mutex mutex;  // guards everything below
    std::map<int, std::shared_ptr<std::function<void()>>> watchers;
    int nextWatcherId = 0;
    Fingerprint lastFingerprint;
    std::unique_ptr<dispatch::Timer> pollTimer;
};

// Members initialize in declaration order, so root_ copies root before root is moved into the
// Watch.
FolderDocumentBackend::FolderDocumentBackend(fs::path root, dispatch::Duration pollInterval)
    : root_(root), pollInterval_(pollInterval), watch_(std::make_shared<Watch>(std::move(root))) {}

FolderDocumentBackend::~FolderDocumentBackend() {
    // Stops polling under the lock, so this cannot race with watchChanges or a cancel handle,
    // which also touch pollTimer.
    std::lock_guard lock(watch_->mutex);
    watch_->pollTimer.reset();
}

Result<std::optional<FieldMap>> FolderDocumentBackend::readDocument(
    const DocumentReference& document) const {
    // The last segment is the id and the rest is the folder: animations/versions/_v1_0_0 reads
    // <root>/animations/versions/_v1_0_0.json.
    auto segments = document.segments();
    auto id = segments.back();
    segments.pop_back();
    auto folder = folderOf(root_, segments);
    if (!folder) return fail(folder.error());
    if (!storage::isSafePathSegment(id))
        return fail(Error(kDomain, 1, "not a usable document id: \"" + id + "\""));
    auto file = *folder / (id + kExtension);
    // A missing file means the document does not exist; it is not an error.
    if (!storage::fileExists(file)) return std::optional<FieldMap>();
    auto fields = readFields(file);
    if (!fields) return fail(fields.error());
    return std::optional<FieldMap>(std::move(*fields));
}

Result<std::vector<StoredDocument>> FolderDocumentBackend::readCollection(
    const CollectionReference& collection) const {
    auto folder = folderOf(root_, collection.segments());
    if (!folder) return fail(folder.error());
    std::vector<StoredDocument> documents;
    // A collection without a folder is empty rather than an error.
    if (!storage::folderExists(*folder)) return documents;
    auto entries = storage::listFolder(*folder);
    if (!entries) return fail(entries.error());
    for (const auto& entry : *entries) {
        auto name = entry.filename().string();
        // Skips names that do not end in .json, and the bare name ".json", which would give an
        // empty id. Sub-collection folders are skipped here too.
        if (name.size() <= std::string_view(kExtension).size() || !name.ends_with(kExtension))
            continue;
        if (!storage::fileExists(entry)) continue;
        auto fields = readFields(entry);
        // One bad file does not fail the collection. It is reported, and the other documents are
        // still returned.
        if (!fields) {
            std::fprintf(stderr, "Document database: left out %s: %s\n", entry.c_str(),
                         fields.error().message.c_str());
            continue;
        }
        // The id is the file name without its extension: tabs.json gives tabs.
        documents.push_back({name.substr(0, name.size() - std::string_view(kExtension).size()),
                             std::move(*fields)});
    }
    return documents;
}

Cancellable FolderDocumentBackend::watchChanges(std::function<void()> onChange) {
    std::lock_guard lock(watch_->mutex);
    int id = watch_->nextWatcherId++;
    watch_->watchers.emplace(id, std::make_shared<std::function<void()>>(std::move(onChange)));
    // Only the first watcher starts the timer, after taking a baseline, so the first tick reports
    // only edits made after it.
    if (!watch_->pollTimer) {
        watch_->lastFingerprint = watch_->fingerprint();
        watch_->pollTimer = dispatch::Timer::repeating(
            pollInterval_, bindWeak(std::weak_ptr<Watch>(watch_), &Watch::check),
            watch_->pollQueue);
    }
    std::weak_ptr<Watch> weak = watch_;
    // The Watch is held weakly, so cancelling after it is gone does nothing. Removing the last
    // watcher stops the timer, and the next watcher takes a fresh baseline.
    return Cancellable([weak, id] {
        auto watch = weak.lock();
        if (!watch) return;
        std::lock_guard lock(watch->mutex);
        watch->watchers.erase(id);
        if (watch->watchers.empty()) watch->pollTimer.reset();
    });
}

// Checks on the calling thread rather than the poll queue. With no watchers it still updates the
// fingerprint.
void FolderDocumentBackend::checkForChanges() {
    watch_->check();
}

}  // namespace platform::cloud
