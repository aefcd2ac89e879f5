/*
 * Fetches a JSON object of configuration values and serves them with property-list defaults behind
 * them. fetch reads the source named in the app options on a serial queue and stores its text in
 * cloud state under the fetched key. activate copies that text to the active key only when the two
 * objects differ. configValue looks a key up in the active object first, then in the defaults.
 * mutex_ guards settings_, defaults_ and these stored reads and writes, and every completion runs
 * on the main loop.
 */
#include "platform/cloud/remote_config.h"

#include <curl/curl.h>

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_state.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/storage/json_file.h"
#include "platform/storage/property_list.h"

namespace platform::cloud {

namespace {

using nlohmann::json;

constexpr const char* kActiveKey = "remoteConfig.active";
constexpr const char* kFetchedKey = "remoteConfig.fetched";
// A configuration file read from this machine is at most this large.
constexpr size_t kSourceLimit = 16 * 1024 * 1024;

// A missing or unparsable stored text reads as an empty object, so damaged state looks like no
// values.
json storedObject(const char* key) {
    auto text = cloudState().text(key);
    if (!text) return json::object();
    auto parsed = storage::parseJsonObject(*text);
    return parsed ? std::move(*parsed) : json::object();
}

bool isLoopbackHttp(const std::string& address) {
    for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                               "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
        if (address.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    // Returning the full byte count tells curl the data was taken; a smaller count would abort the
    // transfer.
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

Result<std::string> download(const std::string& address, std::chrono::seconds timeout) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("cannot start a request");
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    // Allows only http and https, follows no redirects, sets a whole-request timeout and turns off
    // signals, as curl asks of multi-threaded programs.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return fail(std::string(errorText[0] ? errorText : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A transfer that completes with a non-2xx status still fails, e.g. "the configuration server
    // answered 404".
    if (status < 200 || status > 299)
        return fail("the configuration server answered " + std::to_string(status));
    return body;
}

}  // namespace

std::string RemoteConfigValue::stringValue() const {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    // Other kinds come back as their JSON text: 3 gives "3" and true gives "true".
    return value.dump();
}

double RemoteConfigValue::numberValue() const {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        try {
            // std::stod reads a leading number, so "2.5" gives 2.5 and "3x" gives 3. Text with no
            // number gives 0.
            return std::stod(value.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    // true gives 1; false, null, arrays and objects give 0.
    return value.is_boolean() && value.get<bool>() ? 1 : 0;
}

bool RemoteConfigValue::boolValue() const {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        auto text = value.get<std::string>();
        // Only these exact spellings count as true; "True" or "on" gives false.
        return text == "true" || text == "1" || text == "yes" || text == "YES" || text == "TRUE";
    }
    return false;
}

Result<json> readRemoteConfigSource(const std::string& source, std::chrono::seconds timeout) {
    Result<std::string> text = std::string();
    // https and loopback http are downloaded and any other scheme is refused. Text without "://"
    // names a local file, read up to kSourceLimit bytes.
    if (source.rfind("https://", 0) == 0 || isLoopbackHttp(source)) {
        text = download(source, timeout);
    } else if (source.rfind("http://", 0) == 0 || source.find("://") != std::string::npos) {
        return fail("remote configuration is only read over https: " + source);
    } else {
        text = storage::readRegularFile(source, kSourceLimit);
    }
    if (!text) return fail(text.error());
    auto parsed = storage::parseJsonObject(*text);
    if (!parsed)
        return fail("the remote configuration is not a JSON object: " + parsed.error().message);
    return parsed;
}

RemoteConfig& RemoteConfig::shared() {
    static auto* config = new RemoteConfig();
    return *config;
}

RemoteConfig::RemoteConfig() : fetchQueue_(dispatch::makeSerialQueue("remote-config.fetch")) {}

void RemoteConfig::setConfigSettings(RemoteConfigSettings settings) {
    {
        std::lock_guard lock(mutex_);
        settings_ = settings;
    }
    recorder_.record("remoteConfig.setConfigSettings");
}

Status RemoteConfig::setDefaults(const std::filesystem::path& propertyList) {
    recorder_.record("remoteConfig.setDefaults", propertyList.filename().string());
    auto values = storage::readPropertyList(propertyList);
    // The call is recorded even when it fails, and a failure leaves the previous defaults in
    // place.
    if (!values) return fail(values.error());
    if (!values->is_object())
        return fail("the defaults are not a dictionary: " + propertyList.string());
    std::lock_guard lock(mutex_);
    defaults_ = std::move(*values);
    return {};
}

void RemoteConfig::activate(std::function<void(bool, std::optional<Error>)> completion) {
    recorder_.record("remoteConfig.activate");
    bool changed = false;
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        json fetched = storedObject(kFetchedKey);
        // Compares parsed objects, not texts. With nothing fetched, both sides are empty objects
        // and the completion gets false with no error.
        if (fetched != storedObject(kActiveKey)) {
            changed = true;
            if (auto stored = cloudState().set(kActiveKey, fetched.dump()); !stored)
                error = stored.error();
        }
    }
    dispatch::main().async([completion = std::move(completion), changed, error] {
        // changed is reported only when the active value was also stored.
        if (completion) completion(changed && !error, error);
    });
}

void RemoteConfig::fetch(std::function<void(Status)> completion) {
    recorder_.record("remoteConfig.fetch");
    // The source is read at call time. An empty source completes with success and stores nothing.
    std::string source = CloudApp::shared().options().remoteConfigSource;
    std::chrono::seconds timeout;
    {
        std::lock_guard lock(mutex_);
        timeout = settings_.fetchTimeout;
    }
    // The source is read without the lock; only the store takes mutex_.
    fetchQueue_->async([this, source, timeout, completion = std::move(completion)]() mutable {
        Status status;
        if (!source.empty()) {
            auto values = readRemoteConfigSource(source, timeout);
            if (!values) {
                status = fail(values.error());
            } else {
                std::lock_guard lock(mutex_);
                if (auto stored = cloudState().set(kFetchedKey, values->dump()); !stored)
                    status = stored;
            }
        }
        dispatch::main().async([completion = std::move(completion), status]() {
            if (completion) completion(status);
        });
    });
}

RemoteConfigValue RemoteConfig::configValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    json active = storedObject(kActiveKey);
    // Active values win over defaults. A key in neither gives a default-constructed
    // RemoteConfigValue.
    if (active.contains(key)) return {active[key], RemoteConfigValueSource::remote};
    if (defaults_.contains(key)) return {defaults_[key], RemoteConfigValueSource::defaultValue};
    return {};
}

void RemoteConfig::reset() {
    {
        // Stored fetched and active values survive a reset; only settings, defaults and the
        // recorder are cleared.
        std::lock_guard lock(mutex_);
        settings_ = {};
        defaults_ = json::object();
    }
    recorder_.clear();
}

}  // namespace platform::cloud
