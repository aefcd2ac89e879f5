#pragma once
// QV7ScanService: everything that happens to a recording after its sequences were recorded.
// It creates recordings, marks a finished one as recorded, lists those not yet sent, deletes
// them, and sends a recording to the partner scan service, answering the scan record of a
// scan whose processing has started.
//
// Sending is a chain of steps, each stored in the recording index when reached, so a chain
// cut short (an error, the process ends, the network drops) resumes at the stored step the
// next time the host calls upload for that recording:
//
//   recorded        the delegate creates the partner scan and answers its id → connected
//   connected       upload start, pack and send the archive, store its Etag  → uploaded
//   uploaded        report the upload done, remove the archive               → serverInformed
//   serverInformed  run                                                      → launched
//
//   auto& service = qv7::QV7ScanService::shared();
//   service.setDelegate(myDelegate);              // kept weakly
//   auto recording = service.newRecording(/*withHead=*/true);
//   ... record its sequences ...
//   service.recorded(recording);
//   service.upload(recording->id(), onProgress,
//                  [](std::optional<qv7::Scan> scan, std::optional<qv7::ServiceError> error) {});
//
// Threads: every call on any thread. Early failures (an unknown id, a wrong status) complete
// at once on the caller's thread; everything after the delegate's answer or a network answer,
// progress included, runs on the service's own serial delivery queue. Every upload and
// launchScanProcessing call completes exactly once — except an upload of a recorded
// recording while no delegate is set, which sends nothing and does not complete. A second
// upload of a recording whose upload is still running completes at once with
// CommonError::notAvailable.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv7/errors.h"
#include "qv7/export.h"
#include "qv7/scan.h"
#include "qv7/scan_recording.h"
#include "qv7/setup.h"

namespace qv7 {

// The host's side of an upload.
class QV7_EXPORT ScanServiceDelegate {
  public:
    virtual ~ScanServiceDelegate();
    // A base address for the partner requests, or none for the service's own. Only an https
    // address is taken (plain http to a loopback host when the settings allow it).
    virtual std::optional<std::string> endpoint() const { return std::nullopt; }
    // Creates the scan on the partner service for this recording, with the host's own account,
    // and calls the completion once with its id, or with none when there is none.
    virtual void createScan(std::shared_ptr<ScanRecording> recording,
                            std::function<void(std::optional<std::string> scanID)> completion) = 0;
};

class QV7_EXPORT ScanService {
  public:
    using Progress = std::function<void(double fraction, int64_t totalBytes)>;
    using Completion = std::function<void(std::optional<Scan>, std::optional<ServiceError>)>;

    virtual ~ScanService();

    // Marks a finished recording (one of the library's, status inited) as recorded;
    // incorrectRecording otherwise, changing nothing.
    virtual std::optional<ScanError> recorded(const std::shared_ptr<ScanRecording>& recording) = 0;
    // Sends the recording with this id from its stored step on.
    virtual void upload(const std::string& recordingID, Progress progress,
                        Completion completion) = 0;
    // Finishes the chain of the recording known by this scan id: upload done (when uploaded)
    // and run.
    virtual void launchScanProcessing(const std::string& scanID, Completion completion) = 0;
    // A body sequence, plus a head sequence when asked; status inited.
    virtual std::shared_ptr<ScanRecording> newRecording(bool withHead) = 0;
    // One sequence per type, in order; none when a name cannot be a folder name.
    virtual std::shared_ptr<ScanRecording> newRecording(
        const std::vector<ScanSequenceType>& types) = 0;
    // Removes the recording's folder and its index entry; unknownRecording for an unknown id.
    virtual std::optional<ScanError> deleteRecording(const std::string& recordingID) = 0;
    virtual bool isLocalScan(const std::string& scanID) const = 0;
    // The recording stored with this scan id (its scanID set), or none.
    virtual std::shared_ptr<ScanRecording> recording(const std::string& scanID) const = 0;
    // The recordings marked recorded and not yet sent, in index order.
    virtual std::vector<std::shared_ptr<ScanRecording>> notLoadedRecordings() const = 0;
    // Deletes the index file; the entries in memory are written again by the next change.
    virtual void clearCache() = 0;

    virtual std::shared_ptr<ScanServiceDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<ScanServiceDelegate>& delegate) = 0;
    // Kept for hosts that hand over a handler for finished background transfers; this
    // library's transfers run in the process, so it is kept and never called.
    virtual std::function<void()> backgroundCompletionHandler() const = 0;
    virtual void setBackgroundCompletionHandler(std::function<void()> handler) = 0;
};

class QV7_EXPORT QV7ScanService final : public ScanService {
  public:
    // The one service of the process, made on first use with the settings of setUp().
    static QV7ScanService& shared();

    // A service of its own (tests, hosts with settings of their own). Two services over one
    // documents folder must not run at the same time.
    explicit QV7ScanService(const ScanServiceSettings& settings);
    ~QV7ScanService() override;
    QV7ScanService(const QV7ScanService&) = delete;
    QV7ScanService& operator=(const QV7ScanService&) = delete;

    std::optional<ScanError> recorded(const std::shared_ptr<ScanRecording>& recording) override;
    void upload(const std::string& recordingID, Progress progress, Completion completion) override;
    void launchScanProcessing(const std::string& scanID, Completion completion) override;
    std::shared_ptr<ScanRecording> newRecording(bool withHead) override;
    std::shared_ptr<ScanRecording> newRecording(
        const std::vector<ScanSequenceType>& types) override;
    std::optional<ScanError> deleteRecording(const std::string& recordingID) override;
    bool isLocalScan(const std::string& scanID) const override;
    std::shared_ptr<ScanRecording> recording(const std::string& scanID) const override;
    std::vector<std::shared_ptr<ScanRecording>> notLoadedRecordings() const override;
    void clearCache() override;
    std::shared_ptr<ScanServiceDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<ScanServiceDelegate>& delegate) override;
    std::function<void()> backgroundCompletionHandler() const override;
    void setBackgroundCompletionHandler(std::function<void()> handler) override;

    // The base address the partner requests go to now.
    std::string serverURL() const;

    struct QV7_LOCAL Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qv7
