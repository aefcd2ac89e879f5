#pragma once
// QV7ScanStorage: the recording index. It keeps one entry per recording (ScanStoredModel) in
// "<Documents>/QV7Cache/cache.json" and rewrites the file after every change. The scan
// service goes through it to create recordings, advance their status, find them by recording
// or scan id, list those still to upload and delete them.
//
// Several processes may share one documents folder (two hosts of the library). Every
// operation therefore runs under an advisory lock on "QV7Cache/cache.json.lock" and starts
// from the file as it is on disk: a change is a read-modify-write of the file under that
// lock, so the entries and changes of another process are kept, and a lookup sees them.
// While the file is missing (none written yet, or cleared) the entries held in memory stand
// for it. A folder where the lock cannot be taken is worked on without it (logged).
//
// Every operation runs on the caller's thread under the index's one lock; those that change
// the index return once the file has been rewritten. The file is written through a temporary
// file and a rename, so a crash leaves the old index or the new one.
//
// A file that is not a JSON array is kept aside as "cache.json.corrupt-<unix time>" and the
// index starts empty; entries that cannot be read (a missing member, an unknown status, an id
// that is not a UUID, a sequence name that cannot be a folder name) are left out, and the
// file as it was is kept aside the same way before the index is written again, so nothing
// read is lost. Recording ids are UUID texts only, and a deletion removes nothing outside
// "<Documents>/QV7_Scans".

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/storage/file_lock.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/ScanStorage/Models/scan_stored_model.h"

namespace qv7 {

class QV7ScanStorage {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Found = std::optional<std::pair<ScanStoredModel, size_t>>;

    // Finds the documents folder, creates "QV7Cache" if missing and reads the index. The
    // clock names the copies of unreadable files.
    explicit QV7ScanStorage(Clock clock = [] { return std::chrono::system_clock::now(); });

    // A new recording (body, plus head when set) and its entry.
    std::shared_ptr<ScanRecording> createRecording(bool withHead);
    // A new recording of these types and its entry; fails, creating nothing, for a sequence
    // name that cannot be a folder name.
    platform::Result<std::shared_ptr<ScanRecording>> createRecording(
        const std::vector<ScanSequenceType>& types);

    // The first entry with this recording id, and its position.
    Found modelForRecordingID(const std::string& recordingID) const;
    // The first entry whose scan id is present and equal.
    Found modelForScanID(const std::string& scanID) const;

    // Deletes the recording's folder and every entry with its id; unknown ids change nothing.
    void deleteRecording(const std::string& recordingID);
    void updateStatus(const std::string& recordingID, ScanRecordingStatus status);
    // Sets the scan id and the status connected.
    void setScanID(const std::string& recordingID, const std::string& scanID);
    void setEtag(const std::string& recordingID, const std::string& etag);
    // Every recording in that status, in index order, with its scan id.
    std::vector<std::pair<std::shared_ptr<ScanRecording>, std::optional<std::string>>> recordings(
        ScanRecordingStatus status) const;
    // Deletes "cache.json"; the entries stay in memory and the next change writes them all.
    void clear();

    const std::filesystem::path& url() const { return url_; }
    std::vector<ScanStoredModel> currentModels() const;

  private:
    // Takes the file lock (the index's lock is held) and reads the file into memory; the
    // lock is released when the returned value goes.
    std::optional<platform::storage::FileLock> lockAndLoad() const;
    void load() const;
    void keepAside(bool move) const;
    // Rewrites the file; both locks are held.
    void saveIndex();
    std::optional<size_t> positionOf(const std::string& recordingID) const;
    void change(const std::string& recordingID, const std::function<void(ScanStoredModel&)>& edit);

    Clock clock_;
    std::filesystem::path url_;
    std::filesystem::path lockURL_;
    mutable std::mutex mutex_;
    // The index as last read or written; refreshed from the file by every operation.
    mutable std::vector<ScanStoredModel> currentModels_;
    mutable bool keepFileAside_ = false;  // entries were left out: copy the file before overwriting
};

}  // namespace qv7
