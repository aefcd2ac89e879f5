#pragma once
// Remote configuration: in-app defaults from a property list, values fetched from the
// source the cloud options name (a JSON file or an http(s) address holding one JSON object
// of keys and values), and activation, which makes the last fetched values the ones read.
// Activated and fetched values are kept across launches. Completions run on the main loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"
#include "platform/dispatch/queue.h"

namespace platform::cloud {

struct RemoteConfigSettings {
    std::chrono::seconds fetchTimeout{60};
};

enum class RemoteConfigValueSource { staticValue, defaultValue, remote };

struct RemoteConfigValue {
    nlohmann::json value;  // null when no value exists
    RemoteConfigValueSource source = RemoteConfigValueSource::staticValue;

    std::string stringValue() const;
    double numberValue() const;
    bool boolValue() const;
};

class RemoteConfig {
  public:
    static RemoteConfig& shared();

    void setConfigSettings(RemoteConfigSettings settings);
    // Replaces the defaults with the top-level entries of the property list.
    Status setDefaults(const std::filesystem::path& propertyList);
    // Makes the last fetched values active; `changed` tells whether anything new came in.
    void activate(std::function<void(bool changed, std::optional<Error> error)> completion);
    // Fetches from the configured source. No source: success, and nothing changes.
    void fetch(std::function<void(Status)> completion);

    RemoteConfigValue configValue(const std::string& key) const;

    CallRecorder& recorder() { return recorder_; }
    void reset();

  private:
    RemoteConfig();

    mutable std::mutex mutex_;
    RemoteConfigSettings settings_;
    nlohmann::json defaults_ = nlohmann::json::object();
    dispatch::QueuePtr fetchQueue_;
    CallRecorder recorder_;
};

// Reads the JSON object at a source: an http(s) address (plain http only to the loopback
// host) or a file. Exposed for the fetch's tests.
Result<nlohmann::json> readRemoteConfigSource(const std::string& source,
                                              std::chrono::seconds timeout);

}  // namespace platform::cloud
