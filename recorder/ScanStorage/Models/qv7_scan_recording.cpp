/*
 * Builds recordings and their sequences, and turns statuses and sequence types to and from their
 * raw texts. The full make checks the id and every type name before anything is created. It then
 * makes each sequence, which creates that sequence's folder, and creates the archives folder. It
 * returns a recording whose paths never change; only the status and scan id change later, under
 * the recording's mutex. The three make overloads chain: the bool form picks the types, the types
 * form adds a new id and status inited, and the full form does the work.
 */
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"

#include <cstring>

#include "platform/storage/files.h"
#include "recorder/Core/environment.h"
#include "recorder/Core/names.h"

namespace qv7 {

namespace fs = std::filesystem;

// --- raw values of the public value types ---

const char* rawValue(ScanRecordingStatus status) {
    // These texts are what the index stores and what scanRecordingStatusFromRawValue matches. A
    // value no case names gives "".
    switch (status) {
        case ScanRecordingStatus::inited:
            return "inited";
        case ScanRecordingStatus::recorded:
            return "recorded";
        case ScanRecordingStatus::connected:
            return "connected";
        case ScanRecordingStatus::uploaded:
            return "uploaded";
        case ScanRecordingStatus::serverInformed:
            return "serverInformed";
        case ScanRecordingStatus::launched:
            return "launched";
    }
    return "";
}

// Inverts rawValue by trying each of the six statuses in turn. Any other text, for example "done"
// or "Inited", gives nullopt.
std::optional<ScanRecordingStatus> scanRecordingStatusFromRawValue(const std::string& raw) {
    for (auto status : {ScanRecordingStatus::inited, ScanRecordingStatus::recorded,
                        ScanRecordingStatus::connected, ScanRecordingStatus::uploaded,
                        ScanRecordingStatus::serverInformed, ScanRecordingStatus::launched}) {
        if (raw == rawValue(status)) return status;
    }
    return std::nullopt;
}

// Every text other than "body" and "head" becomes a custom type, even "" or "a/b". Callers check
// isUsableName before using the name as a folder.
ScanSequenceType ScanSequenceType::fromRawValue(const std::string& raw) {
    if (raw == "body") return body();
    if (raw == "head") return head();
    return custom(raw);
}

std::string ScanSequenceType::rawValue() const {
    switch (kind_) {
        case Kind::body:
            return "body";
        case Kind::head:
            return "head";
        case Kind::custom:
            return name_;
    }
    return name_;
}

// The name must be a single path part inside the recording folder. "", ".", "..", any '/' or a NUL
// is refused; "body", "head" and "left-arm" pass.
bool ScanSequenceType::isUsableName() const {
    const std::string name = rawValue();
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

ScanRecording::~ScanRecording() = default;

// --- QV7ScanRecording ---

platform::Result<std::shared_ptr<QV7ScanRecording>> QV7ScanRecording::make(
    const std::string& id, const std::vector<ScanSequenceType>& types, ScanRecordingStatus status) {
    if (!isRecordingID(id)) return platform::fail("the recording id is not a UUID");
    // Every name is checked before any sequence is made, so a bad second type does not leave the
    // first type's folder created.
    for (const auto& type : types) {
        if (!type.isUsableName())
            return platform::fail("the sequence name cannot be a folder name");
    }
    const fs::path documents = documentsFolder();
    std::vector<std::shared_ptr<QV7Sequence>> sequences;
    for (const auto& type : types) {
        // QV7Sequence::make repeats the checks and creates the sequence folder. Its failure is
        // returned as this call's failure.
        auto sequence = QV7Sequence::make(id, type);
        if (!sequence) return platform::fail(sequence.error());
        sequences.push_back(std::move(*sequence));
    }
    const fs::path archives = documents / kArchivesFolderName;
    // The archives folder is created only when nothing exists at that path. A failure to create it
    // is not reported here.
    if (!platform::storage::fileExists(archives) && !platform::storage::folderExists(archives)) {
        (void)platform::storage::createFolders(archives);
    }
    // For id X, the folder is <Documents>/QV7_Scans/X and the archive is
    // <Documents>/QV7_Archives/X.zip.
    return std::make_shared<QV7ScanRecording>(id, std::move(sequences), status,
                                              documents / kScansFolderName / id,
                                              archives / (id + ".zip"));
}

platform::Result<std::shared_ptr<QV7ScanRecording>> QV7ScanRecording::make(
    const std::vector<ScanSequenceType>& types) {
    return make(makeRecordingID(), types, ScanRecordingStatus::inited);
}

std::shared_ptr<QV7ScanRecording> QV7ScanRecording::make(bool withHead) {
    std::vector<ScanSequenceType> types{ScanSequenceType::body()};
    if (withHead) types.push_back(ScanSequenceType::head());
    // A fresh id and the two fixed names always pass the checks.
    return std::move(make(types).value());
}

QV7ScanRecording::QV7ScanRecording(std::string id,
                                   std::vector<std::shared_ptr<QV7Sequence>> sequences,
                                   ScanRecordingStatus status, fs::path baseURL,
                                   fs::path archiveURL)
    : id_(std::move(id)),
      sequences_(std::move(sequences)),
      baseURL_(std::move(baseURL)),
      archiveURL_(std::move(archiveURL)),
      status_(status) {}

ScanRecordingStatus QV7ScanRecording::status() const {
    // The lock is needed because the index, the scan service and the host read and set the status
    // from different threads.
    std::lock_guard lock(mutex_);
    return status_;
}

void QV7ScanRecording::setStatus(ScanRecordingStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

std::optional<std::string> QV7ScanRecording::scanID() const {
    std::lock_guard lock(mutex_);
    return scanID_;
}

// Passing nullopt clears the scan id.
void QV7ScanRecording::setScanID(std::optional<std::string> scanID) {
    std::lock_guard lock(mutex_);
    scanID_ = std::move(scanID);
}

// Returns the first match in the order the types were given, or nullptr when there is none. If two
// types share a kind, only the first is ever returned.
std::shared_ptr<ScanSequence> QV7ScanRecording::firstOfKind(ScanSequenceType::Kind kind) const {
    for (const auto& sequence : sequences_) {
        if (sequence->type().kind() == kind) return sequence;
    }
    return nullptr;
}

std::shared_ptr<ScanSequence> QV7ScanRecording::headSequence() const {
    return firstOfKind(ScanSequenceType::Kind::head);
}

std::shared_ptr<ScanSequence> QV7ScanRecording::bodySequence() const {
    return firstOfKind(ScanSequenceType::Kind::body);
}

// Copies the pointers into a new vector of the base type on each call.
std::vector<std::shared_ptr<ScanSequence>> QV7ScanRecording::sequnces() const {
    return {sequences_.begin(), sequences_.end()};
}

// Keeps the order the types were given to make, so storing an entry and remaking the recording
// from it gives back the same order.
std::vector<ScanSequenceType> QV7ScanRecording::types() const {
    std::vector<ScanSequenceType> result;
    for (const auto& sequence : sequences_) result.push_back(sequence->type());
    return result;
}

}  // namespace qv7
