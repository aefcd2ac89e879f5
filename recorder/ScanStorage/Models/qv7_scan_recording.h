#pragma once
// QV7ScanRecording: one recording, its folder <Documents>/QV7_Scans/<id>/, one sequence per
// requested type (in that order) and its archive location <Documents>/QV7_Archives/<id>.zip.
// Making a recording creates its sequence folders and the archives folder if missing, so
// rebuilding a stored recording re-creates folders that went missing.
//
// Shared between the index, the scan service and the host; status and scan id are guarded,
// everything else is fixed at construction.

#include <mutex>
#include <vector>

#include "platform/base/result.h"
#include "recorder/ScanStorage/Models/qv7_sequence.h"

namespace qv7 {

class QV7ScanRecording final : public ScanRecording {
  public:
    // Fails for an id that is not a UUID text or a type whose name cannot be a folder name;
    // nothing is created then.
    static platform::Result<std::shared_ptr<QV7ScanRecording>> make(
        const std::string& id, const std::vector<ScanSequenceType>& types,
        ScanRecordingStatus status);
    // A new id, status inited.
    static platform::Result<std::shared_ptr<QV7ScanRecording>> make(
        const std::vector<ScanSequenceType>& types);
    // body, then head when `withHead` is set; a new id, status inited.
    static std::shared_ptr<QV7ScanRecording> make(bool withHead);

    const std::string& id() const override { return id_; }
    ScanRecordingStatus status() const override;
    void setStatus(ScanRecordingStatus status);
    std::optional<std::string> scanID() const override;
    void setScanID(std::optional<std::string> scanID) override;
    const std::filesystem::path& baseURL() const override { return baseURL_; }
    const std::filesystem::path& archiveURL() const override { return archiveURL_; }
    std::shared_ptr<ScanSequence> headSequence() const override;
    std::shared_ptr<ScanSequence> bodySequence() const override;
    std::vector<std::shared_ptr<ScanSequence>> sequnces() const override;

    const std::vector<std::shared_ptr<QV7Sequence>>& sequences() const { return sequences_; }
    std::vector<ScanSequenceType> types() const;

    QV7ScanRecording(std::string id, std::vector<std::shared_ptr<QV7Sequence>> sequences,
                     ScanRecordingStatus status, std::filesystem::path baseURL,
                     std::filesystem::path archiveURL);

  private:
    std::shared_ptr<ScanSequence> firstOfKind(ScanSequenceType::Kind kind) const;

    const std::string id_;
    const std::vector<std::shared_ptr<QV7Sequence>> sequences_;
    const std::filesystem::path baseURL_;
    const std::filesystem::path archiveURL_;
    mutable std::mutex mutex_;
    ScanRecordingStatus status_;
    std::optional<std::string> scanID_;
};

}  // namespace qv7
