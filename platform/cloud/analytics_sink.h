#pragma once
// Where the analytics stand-ins put what they are told: one JSON object a record. The file
// sink writes one line a record, whole, from any thread, flushed at once so no line is lost
// when the process ends; the memory sink keeps records for tests.

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::cloud {

// A value the services cannot hold as such; it travels as its description.
struct AnalyticsObject {
    std::string description;
    bool operator==(const AnalyticsObject&) const = default;
};

using AnalyticsValue =
    std::variant<std::string, int64_t, double, bool, std::vector<std::string>, AnalyticsObject>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue>;

nlohmann::json toJson(const AnalyticsValue& value);
nlohmann::json toJson(const AnalyticsParameters& parameters);

class AnalyticsSink {
  public:
    virtual ~AnalyticsSink() = default;
    virtual void write(const nlohmann::json& record) = 0;
};

class JsonLinesSink final : public AnalyticsSink {
  public:
    // The file and its folder are made on the first record.
    explicit JsonLinesSink(std::filesystem::path file) : file_(std::move(file)) {}
    ~JsonLinesSink() override;
    void write(const nlohmann::json& record) override;
    const std::filesystem::path& file() const { return file_; }

  private:
    const std::filesystem::path file_;
    std::mutex mutex_;
    std::FILE* stream_ = nullptr;
};

class MemorySink final : public AnalyticsSink {
  public:
    void write(const nlohmann::json& record) override;
    std::vector<nlohmann::json> records() const;
    // Records of one type ("event", "userProperty", ...).
    std::vector<nlohmann::json> records(const std::string& type) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> records_;
};

}  // namespace platform::cloud
