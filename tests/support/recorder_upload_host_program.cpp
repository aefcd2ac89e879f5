// recorder-upload-host: a host of the scan recorder that sends one recording, for tests that
// stop a host half-way and start it again. It links only the recorder's shared library.
//
//   recorder-upload-host --documents DIR --server URL --recording ID --scan-id ID [--idle-ms N]
//
// The delegate answers the given scan id. --idle-ms takes a whole decimal number of
// milliseconds (at least 1); anything else, an unknown option or an option without its value
// prints the usage (exit 2). Prints "progress" once the archive upload has
// reported, then "launched <scan record JSON>" (exit 0) or "error <description>" (exit 1).

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <string_view>

#include "qv7/scan_service.h"
#include "qv7/setup.h"

namespace {

class FixedScanDelegate final : public qv7::ScanServiceDelegate {
  public:
    explicit FixedScanDelegate(std::string scanID) : scanID_(std::move(scanID)) {}
    void createScan(std::shared_ptr<qv7::ScanRecording>,
                    std::function<void(std::optional<std::string>)> completion) override {
        completion(scanID_);
    }

  private:
    std::string scanID_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-upload-host --documents DIR --server URL --recording ID "
                 "[--scan-id ID] [--idle-ms N]\n");
    return 2;
}

// A whole decimal number of at least 1 and nothing else.
bool positiveNumber(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string documents, server, recording, scanID;
    long idleMs = 60000;
    if (argc % 2 != 1) return usage();  // an option without its value
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--documents")
            documents = value;
        else if (name == "--server")
            server = value;
        else if (name == "--recording")
            recording = value;
        else if (name == "--scan-id")
            scanID = value;
        else if (name == "--idle-ms") {
            if (!positiveNumber(value, idleMs)) {
                std::fprintf(stderr, "recorder-upload-host: %s is not a number for %s\n", value,
                             name.c_str());
                return usage();
            }
        } else {
            std::fprintf(stderr, "recorder-upload-host: unknown option %s\n", name.c_str());
            return usage();
        }
    }
    if (documents.empty() || server.empty() || recording.empty()) return usage();
    qv7::RecorderHost host;
    host.documentsFolder = documents;
    host.version = "1.0";
    host.build = "1";
    host.bundleIdentifier = "org.example.upload-host";
    host.scanService.serverURL = server;
    host.scanService.idleTimeout = std::chrono::milliseconds(idleMs);
    host.scanService.allowInsecureLoopback = true;
    qv7::setUp(host);

    auto& service = qv7::QV7ScanService::shared();
    auto delegate = std::make_shared<FixedScanDelegate>(scanID);
    service.setDelegate(delegate);

    std::promise<int> finished;
    bool reported = false;
    service.upload(
        recording,
        [&reported](double, int64_t) {
            if (reported) return;
            reported = true;
            std::printf("progress\n");
            std::fflush(stdout);
        },
        [&finished](std::optional<qv7::Scan> scan, std::optional<qv7::ServiceError> error) {
            if (scan) {
                std::printf("launched %s\n", scan->encode().c_str());
                std::fflush(stdout);
                finished.set_value(0);
            } else {
                std::printf("error %s\n", error ? error->description().c_str() : "none");
                std::fflush(stdout);
                finished.set_value(1);
            }
        });
    return finished.get_future().get();
}
