#pragma once
// The hosted services' app set-up: a log level and one configuration, read from a property
// list among the app's resources, with the places a person may point the services at
// (for now the remote-configuration source) given by the app.

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::cloud {

struct CloudOptions {
    std::string projectId;
    std::string bundleId;
    // Where a remote-configuration fetch reads from: a JSON file or an http(s) address.
    // Empty: there is nothing to fetch and the defaults stay.
    std::string remoteConfigSource;

    // Reads PROJECT_ID and BUNDLE_ID from the configuration property list.
    static Result<CloudOptions> fromPropertyList(const std::filesystem::path& file);
};

class CloudApp {
  public:
    // Log levels as the services count them: 3 is errors only, 7 everything.
    static constexpr int kLogLevelError = 3;

    static CloudApp& shared();

    void setLogLevel(int level);
    int logLevel() const;
    void configure(CloudOptions options);
    bool isConfigured() const;
    CloudOptions options() const;

    CallRecorder& recorder() { return recorder_; }
    // Back to the unconfigured state (tests).
    void reset();

  private:
    mutable std::mutex mutex_;
    int logLevel_ = 5;
    bool configured_ = false;
    CloudOptions options_;
    CallRecorder recorder_;
};

}  // namespace platform::cloud
