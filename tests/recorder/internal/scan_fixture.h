#pragma once
// Shared set-up of the upload tests: the partner stand-in, settings that point the recorder
// at it (plain http to loopback allowed, a short idle time-out), recordings whose sequence
// folders hold small known files, and waits for completions.

#include <future>
#include <map>

#include "qv7/scan_service.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/ScanStorage/qv7_scan_storage.h"
#include "recorder_fixture.h"
#include "tests/support/partner_service.h"

namespace qv7::test {

namespace endpoint = korvane::test::partner_endpoint;
using korvane::test::PartnerFault;
using korvane::test::PartnerService;

struct Outcome {
    std::optional<Scan> scan;
    std::optional<ServiceError> error;
};

// A completion that fills a future; it fails the test when called twice.
class Waiter {
  public:
    ScanService::Completion completion() {
        return [this](std::optional<Scan> scan, std::optional<ServiceError> error) {
            EXPECT_FALSE(called_.exchange(true)) << "completion called twice";
            promise_.set_value({std::move(scan), std::move(error)});
        };
    }
    bool wasCalled() const { return called_; }
    Outcome get() {
        auto future = promise_.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }

  private:
    std::atomic<bool> called_{false};
    std::promise<Outcome> promise_;
};

// A delegate that answers a fixed scan id (or none) and counts the calls.
class FixedDelegate final : public ScanServiceDelegate {
  public:
    FixedDelegate(std::optional<std::string> scanID, std::optional<std::string> endpoint = {})
        : scanID_(std::move(scanID)), endpoint_(std::move(endpoint)) {}
    std::optional<std::string> endpoint() const override { return endpoint_; }
    void createScan(std::shared_ptr<ScanRecording>,
                    std::function<void(std::optional<std::string>)> completion) override {
        ++calls;
        completion(scanID_);
    }
    std::atomic<int> calls{0};

  private:
    std::optional<std::string> scanID_;
    std::optional<std::string> endpoint_;
};

class ScanTest : public RecorderTest {
  protected:
    // The idle time-out is generous for a loaded machine; tests of the time-out itself pass a
    // short one.
    ScanServiceSettings settings(
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(10)) const {
        ScanServiceSettings settings;
        settings.serverURL = service_.productionURL();
        settings.idleTimeout = idleTimeout;
        settings.allowInsecureLoopback = true;
        return settings;
    }

    // The files every sequence folder of a test recording holds; rgb.mp4 is large enough
    // for the upload to report progress more than once.
    static std::map<std::string, std::string> sequenceFiles(const std::string& type) {
        std::string movie;
        for (int i = 0; movie.size() < 600 * 1024; ++i) movie += "frame " + std::to_string(i) + ";";
        return {{"rgb.mp4", movie},
                {"depth.zip", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)},
                {"timestamps.txt", "1.000000\n1.033333\n"},
                {"userData.json", "{\"height\":182}"},
                {"camera_parameters.json", "{\"type\":\"" + type + "\"}"}};
    }
    static void fill(const ScanRecording& recording) {
        for (const auto& sequence : recording.sequnces()) {
            const auto folder = sequence->rgb().parent_path();
            for (const auto& [name, content] : sequenceFiles(sequence->type().rawValue()))
                writeFile(folder / name, content);
        }
    }

    // A recording with files, stored in that state through an index of its own (the service
    // under test reads the file when made).
    std::shared_ptr<ScanRecording> stored(ScanRecordingStatus status,
                                          std::optional<std::string> scanID = {},
                                          std::optional<std::string> etag = {},
                                          bool withHead = true) {
        QV7ScanStorage index;
        auto recording = index.createRecording(withHead);
        fill(*recording);
        if (scanID) index.setScanID(recording->id(), *scanID);
        if (etag) index.setEtag(recording->id(), *etag);
        index.updateStatus(recording->id(), status);
        return recording;
    }

    std::optional<ScanStoredModel> entry(const std::string& recordingID) const {
        QV7ScanStorage index;
        auto found = index.modelForRecordingID(recordingID);
        if (!found) return std::nullopt;
        return found->first;
    }

    // Sends the upload and waits for its end.
    Outcome upload(ScanService& service, const std::string& recordingID) {
        Waiter waiter;
        service.upload(recordingID, nullptr, waiter.completion());
        return waiter.get();
    }
    Outcome launch(ScanService& service, const std::string& scanID) {
        Waiter waiter;
        service.launchScanProcessing(scanID, waiter.completion());
        return waiter.get();
    }

    std::vector<std::string> sent() const {
        std::vector<std::string> names;
        for (const auto& name : service_.endpointsInOrder()) names.push_back(name);
        return names;
    }

    PartnerService service_;
};

inline std::string describe(const std::optional<ServiceError>& error) {
    return error ? error->description() : "none";
}

}  // namespace qv7::test
