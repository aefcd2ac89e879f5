#pragma once
// Recordings and sequences as a host sees them. A recording is one folder under the
// recording root with one sub-folder per sequence (a body pass, a head pass or a pass with a
// name of the host's choosing); each sequence folder receives a fixed set of files.
//
// Recordings are shared objects (std::shared_ptr): a status or scan-id change made by the
// library is seen by every holder. Their fixed members can be read on any thread; status and
// scan id are guarded.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv7/export.h"

namespace qv7 {

// Where a recording stands on its way to the scan service. Raw values are the case names.
enum class ScanRecordingStatus { inited, recorded, connected, uploaded, serverInformed, launched };

QV7_EXPORT const char* rawValue(ScanRecordingStatus status);
// None for a text that is none of the six raw values.
QV7_EXPORT std::optional<ScanRecordingStatus> scanRecordingStatusFromRawValue(
    const std::string& raw);

// The kind of a sequence: body, head, or custom with a name. The raw value ("body", "head"
// or the custom name) is also the name of the sequence's folder. Made from a raw value it
// never fails: "body" and "head" give those kinds, anything else a custom kind.
class QV7_EXPORT ScanSequenceType {
  public:
    enum class Kind { body, head, custom };

    static ScanSequenceType body() { return ScanSequenceType(Kind::body, {}); }
    static ScanSequenceType head() { return ScanSequenceType(Kind::head, {}); }
    static ScanSequenceType custom(std::string name) {
        return ScanSequenceType(Kind::custom, std::move(name));
    }
    static ScanSequenceType fromRawValue(const std::string& raw);

    Kind kind() const { return kind_; }
    std::string rawValue() const;
    // True when the raw value can stand as a folder name: not empty, not "." or "..", no
    // "/" and no NUL. The library refuses recordings with other sequence names.
    bool isUsableName() const;

    bool operator==(const ScanSequenceType&) const = default;

  private:
    ScanSequenceType(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;  // custom kinds only
};

class QV7_EXPORT ScanSequence {
  public:
    virtual ~ScanSequence();
    virtual const ScanSequenceType& type() const = 0;
    // The colour movie, "rgb.mp4".
    virtual const std::filesystem::path& rgb() const = 0;
    // The first stored colour frame, "first.jpg".
    virtual const std::filesystem::path& firstFrame() const = 0;
};

class QV7_EXPORT ScanRecording {
  public:
    virtual ~ScanRecording();
    virtual const std::string& id() const = 0;
    virtual ScanRecordingStatus status() const = 0;
    virtual std::optional<std::string> scanID() const = 0;
    virtual void setScanID(std::optional<std::string> scanID) = 0;
    // The recording's folder.
    virtual const std::filesystem::path& baseURL() const = 0;
    // Where the upload packs the recording.
    virtual const std::filesystem::path& archiveURL() const = 0;
    // The first sequence of that kind, or none.
    virtual std::shared_ptr<ScanSequence> headSequence() const = 0;
    virtual std::shared_ptr<ScanSequence> bodySequence() const = 0;
    // Every sequence in the order of the requested types.
    virtual std::vector<std::shared_ptr<ScanSequence>> sequnces() const = 0;
};

}  // namespace qv7
