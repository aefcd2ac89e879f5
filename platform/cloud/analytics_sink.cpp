/*
 * Turns analytics values into JSON and provides two sinks, each behind its own mutex.
 * JsonLinesSink appends each record as one JSON line to a file it opens on first write. MemorySink
 * keeps the records in memory for tests.
 */
#include "platform/cloud/analytics_sink.h"

#include "platform/storage/files.h"

namespace platform::cloud {

nlohmann::json toJson(const AnalyticsValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AnalyticsObject>) {
                // An AnalyticsObject is written as its description text; every other alternative
                // becomes JSON as it is.
                return v.description;
            } else {
                return v;
            }
        },
        value);
}

nlohmann::json toJson(const AnalyticsParameters& parameters) {
    // Starting from an explicit object makes empty parameters give {} rather than null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : parameters) object[key] = toJson(value);
    return object;
}

JsonLinesSink::~JsonLinesSink() {
    std::lock_guard lock(mutex_);
    if (stream_) std::fclose(stream_);
}

void JsonLinesSink::write(const nlohmann::json& record) {
    // Invalid UTF-8 in a text is replaced, never a reason to lose the line.
    std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The line is formatted before locking, so the lock covers only the file work.
    std::lock_guard lock(mutex_);
    if (!stream_) {
        (void)storage::createFolders(file_.parent_path());
        // Opens in append mode. A failed open leaves stream_ null, so the next write tries to open
        // it again.
        stream_ = std::fopen(file_.c_str(), "a");
        if (!stream_) return;  // no writable folder: analytics must never stop the app
    }
    std::fwrite(line.data(), 1, line.size(), stream_);
    // Flushed after every line so each record reaches the file as soon as it is written.
    std::fflush(stream_);
}

void MemorySink::write(const nlohmann::json& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<nlohmann::json> MemorySink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<nlohmann::json> MemorySink::records(const std::string& type) const {
    std::vector<nlohmann::json> result;
    for (const auto& record : records()) {
        // Filters a copy taken under the lock. A record without a type matches only the empty
        // type.
        if (record.value("type", "") == type) result.push_back(record);
    }
    return result;
}

void MemorySink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace platform::cloud
