/*
 * Keeps the recording index as a JSON array file, guarded by an in-process mutex and a
 * cross-process file lock. Each operation takes mutex_, then calls lockAndLoad, which takes the
 * file lock and reloads currentModels_ from disk. A change edits that memory and calls saveIndex
 * to rewrite the file, and the FileLock held in `held` is released when the operation returns. An
 * unparseable file is moved aside; when entries are dropped, keepFileAside_ has the file copied
 * aside before its next overwrite.
 */
#include "recorder/ScanStorage/qv7_scan_storage.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "platform/storage/files.h"
#include "recorder/Core/environment.h"
#include "recorder/Core/names.h"

namespace qv7 {

namespace fs = std::filesystem;
namespace storage = platform::storage;

QV7ScanStorage::QV7ScanStorage(Clock clock) : clock_(std::move(clock)) {
    const fs::path cacheFolder = documentsFolder() / kCacheFolderName;
    // The folder is created only when nothing exists at that path; a plain file of that name is
    // left as it is.
    if (!storage::fileExists(cacheFolder) && !storage::folderExists(cacheFolder)) {
        (void)storage::createFolders(cacheFolder);
    }
    url_ = cacheFolder / "cache.json";
    lockURL_ = cacheFolder / "cache.json.lock";
    // Held because lockAndLoad expects the index's mutex; the file lock it returns is released at
    // once.
    std::lock_guard lock(mutex_);
    (void)lockAndLoad();
}

std::optional<storage::FileLock> QV7ScanStorage::lockAndLoad() const {
    std::optional<storage::FileLock> held;
    if (auto taken = storage::FileLock::acquire(lockURL_)) {
        // Taking the lock is not required: the failure is logged, and loading goes on without it.
        held = std::move(*taken);
    } else {
        spdlog::warn("recorder: the recording index is used without its lock: {}",
                     taken.error().message);
    }
    load();
    return held;
}

void QV7ScanStorage::load() const {
    auto text = storage::readText(url_);
    // No index on disk (none written yet, or cleared): what is in memory stands for it.
    if (!text) return;
    // Parsing without exceptions turns bad text into a discarded value, which is checked below.
    auto document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_array()) {
        spdlog::warn("recorder: the recording index is unreadable; kept aside");
        // After the move, the next load finds no file, and currentModels_ keeps what it held
        // before this read.
        keepAside(/*move=*/true);
        return;
    }
    std::vector<ScanStoredModel> models;
    for (const auto& entry : document) {
        auto model = ScanStoredModel::fromJson(entry);
        if (model) {
            models.push_back(std::move(*model));
        } else {
            spdlog::warn("recorder: an index entry is left out: {}", model.error().message);
            // Later saves copy the file aside before overwriting it, so the dropped entry's text
            // survives.
            keepFileAside_ = true;
        }
    }
    // The memory is replaced entirely, so entries that other processes added appear and ones they
    // removed disappear.
    currentModels_ = std::move(models);
}

void QV7ScanStorage::keepAside(bool move) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
    fs::path aside = url_;
    aside += ".corrupt-" + std::to_string(seconds);
    // Example: with a clock at 1000 s, the name is "cache.json.corrupt-1000"; if that exists,
    // "-1000-1", then "-1000-2", and so on.
    for (int n = 1; storage::fileExists(aside); ++n) {
        aside = url_;
        aside += ".corrupt-" + std::to_string(seconds) + "-" + std::to_string(n);
    }
    // A move is used for an unparseable file, which then leaves no index; a copy is used for a
    // partly readable one, which is about to be overwritten.
    auto kept = move ? storage::moveReplacing(url_, aside) : storage::copyReplacing(url_, aside);
    if (!kept) spdlog::warn("recorder: cannot keep the index aside: {}", kept.error().message);
}

void QV7ScanStorage::saveIndex() {
    // The copy is made at most once for each load that dropped entries, and only when the file
    // still exists.
    if (keepFileAside_) {
        if (storage::fileExists(url_)) keepAside(/*move=*/false);
        keepFileAside_ = false;
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& model : currentModels_) array.push_back(model.toJson());
    // A write failure is only logged, and the change stays in memory.
    if (auto written = storage::writeAtomically(url_, array.dump()); !written) {
        spdlog::warn("recorder: cannot write the recording index: {}", written.error().message);
    }
}

std::shared_ptr<ScanRecording> QV7ScanStorage::createRecording(bool withHead) {
    // The recording is made before any lock is taken; the entry is appended without checking for a
    // duplicate id.
    auto recording = QV7ScanRecording::make(withHead);
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    currentModels_.push_back(ScanStoredModel{recording->id(), recording->types(),
                                             ScanRecordingStatus::inited, std::nullopt,
                                             std::nullopt});
    saveIndex();
    return recording;
}

platform::Result<std::shared_ptr<ScanRecording>> QV7ScanStorage::createRecording(
    const std::vector<ScanSequenceType>& types) {
    auto recording = QV7ScanRecording::make(types);
    // Returns before any lock or index change, so a failed creation leaves the index untouched.
    if (!recording) return platform::fail(recording.error());
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    currentModels_.push_back(ScanStoredModel{(*recording)->id(), types, ScanRecordingStatus::inited,
                                             std::nullopt, std::nullopt});
    saveIndex();
    return std::shared_ptr<ScanRecording>(std::move(*recording));
}

// Returns the first match; callers already hold mutex_ and have reloaded the index.
std::optional<size_t> QV7ScanStorage::positionOf(const std::string& recordingID) const {
    for (size_t i = 0; i < currentModels_.size(); ++i) {
        if (currentModels_[i].recordingID == recordingID) return i;
    }
    return std::nullopt;
}

QV7ScanStorage::Found QV7ScanStorage::modelForRecordingID(const std::string& recordingID) const {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    auto position = positionOf(recordingID);
    if (!position) return std::nullopt;
    // A copy, with a position that holds only for this read, since another process may rewrite the
    // file afterwards.
    return std::pair{currentModels_[*position], *position};
}

QV7ScanStorage::Found QV7ScanStorage::modelForScanID(const std::string& scanID) const {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    for (size_t i = 0; i < currentModels_.size(); ++i) {
        // Entries without a scan id never match.
        if (currentModels_[i].scanID && *currentModels_[i].scanID == scanID) {
            return std::pair{currentModels_[i], i};
        }
    }
    return std::nullopt;
}

void QV7ScanStorage::deleteRecording(const std::string& recordingID) {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    auto position = positionOf(recordingID);
    if (!position) return;
    const ScanStoredModel& model = currentModels_[*position];
    // Entries hold checked ids and names only, so this rebuild succeeds; the folder it names
    // lies directly inside the scans folder.
    if (auto recording = QV7ScanRecording::make(model.recordingID, model.types, model.status)) {
        const fs::path scans = documentsFolder() / kScansFolderName;
        const fs::path folder = (*recording)->baseURL();
        // The folder is removed only when its name is a recording id and its parent is exactly the
        // scans folder.
        if (isRecordingID(folder.filename().string()) && folder.parent_path() == scans) {
            if (auto removed = storage::removeItem(folder); !removed) {
                spdlog::warn("recorder: cannot delete a recording: {}", removed.error().message);
            }
        }
    }
    // Every entry with this id goes, not only the first match at position.
    std::erase_if(currentModels_,
                  [&](const ScanStoredModel& entry) { return entry.recordingID == recordingID; });
    saveIndex();
}

void QV7ScanStorage::change(const std::string& recordingID,
                            const std::function<void(ScanStoredModel&)>& edit) {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    auto position = positionOf(recordingID);
    if (!position) return;
    // Only the first matching entry is edited.
    edit(currentModels_[*position]);
    saveIndex();
}

void QV7ScanStorage::updateStatus(const std::string& recordingID, ScanRecordingStatus status) {
    change(recordingID, [&](ScanStoredModel& model) { model.status = status; });
}

void QV7ScanStorage::setScanID(const std::string& recordingID, const std::string& scanID) {
    change(recordingID, [&](ScanStoredModel& model) {
        model.scanID = scanID;
        // Setting a scan id also moves the entry to connected.
        model.status = ScanRecordingStatus::connected;
    });
}

void QV7ScanStorage::setEtag(const std::string& recordingID, const std::string& etag) {
    change(recordingID, [&](ScanStoredModel& model) { model.etag = etag; });
}

std::vector<std::pair<std::shared_ptr<ScanRecording>, std::optional<std::string>>>
QV7ScanStorage::recordings(ScanRecordingStatus status) const {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    std::vector<std::pair<std::shared_ptr<ScanRecording>, std::optional<std::string>>> result;
    for (const auto& model : currentModels_) {
        if (model.status != status) continue;
        auto recording = QV7ScanRecording::make(model.recordingID, model.types, model.status);
        // Entries whose recording cannot be rebuilt are skipped without a log.
        if (!recording) continue;
        result.emplace_back(std::move(*recording), model.scanID);
    }
    return result;
}

void QV7ScanStorage::clear() {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    // currentModels_ is kept, and the next change writes it all back.
    if (auto removed = storage::removeItem(url_); !removed) {
        spdlog::warn("recorder: cannot delete the recording index: {}", removed.error().message);
    }
}

std::vector<ScanStoredModel> QV7ScanStorage::currentModels() const {
    std::lock_guard lock(mutex_);
    auto held = lockAndLoad();
    // Returned by value, so the caller's copy does not change with later reloads.
    return currentModels_;
}

}  // namespace qv7
