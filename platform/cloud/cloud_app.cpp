/*
 * Holds the process-wide cloud set-up behind one mutex: log level, configured flag and options.
 * Each change is also recorded with the call recorder after the lock is let go. Options come from
 * a property list through fromPropertyList and are then handed to configure.
 */
#include "platform/cloud/cloud_app.h"

#include "platform/storage/property_list.h"

namespace platform::cloud {

Result<CloudOptions> CloudOptions::fromPropertyList(const std::filesystem::path& file) {
    auto values = storage::readPropertyList(file);
    if (!values) return fail(values.error());
    // The object test runs first, so operator[] is only used on an object. A missing or non-string
    // PROJECT_ID fails, while BUNDLE_ID may be absent and then stays empty. remoteConfigSource is
    // never read from the file.
    if (!values->is_object() || !(*values)["PROJECT_ID"].is_string()) {
        return fail("no PROJECT_ID in " + file.string());
    }
    CloudOptions options;
    options.projectId = (*values)["PROJECT_ID"].get<std::string>();
    if ((*values)["BUNDLE_ID"].is_string())
        options.bundleId = (*values)["BUNDLE_ID"].get<std::string>();
    return options;
}

CloudApp& CloudApp::shared() {
    // Allocated once and never deleted, so it stays usable while other statics are torn down.
    static auto* app = new CloudApp();
    return *app;
}

void CloudApp::setLogLevel(int level) {
    {
        std::lock_guard lock(mutex_);
        logLevel_ = level;
    }
    recorder_.record("cloud.setLogLevel", std::to_string(level));
}

int CloudApp::logLevel() const {
    std::lock_guard lock(mutex_);
    return logLevel_;
}

void CloudApp::configure(CloudOptions options) {
    // Copied before options is moved into options_, for the record made after the lock is let go.
    std::string project = options.projectId;
    {
        std::lock_guard lock(mutex_);
        options_ = std::move(options);
        configured_ = true;
    }
    recorder_.record("cloud.configure", project);
}

bool CloudApp::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

CloudOptions CloudApp::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void CloudApp::reset() {
    {
        std::lock_guard lock(mutex_);
        // 5 matches the field's starting value, so a reset app reads like a fresh one.
        logLevel_ = 5;
        configured_ = false;
        options_ = {};
    }
    recorder_.clear();
}

}  // namespace platform::cloud
