#pragma once
// The app's settings: resources/settings.json (service keys, hosts, passwords that used to
// be built in), with the user's overrides from settings.json in the config folder merged
// over it. Values are read by JSON pointer ("/analytics/mixpanelDebugToken").
// Secrets read here never go to a log line.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvane {

class Settings {
  public:
    explicit Settings(nlohmann::json values) : values_(std::move(values)) {}

    // Loaded on first use; a missing or unreadable resource file is unusable set-up.
    static Settings& shared();
    // Loads the shipped file and the user's overrides now (tests after changing folders).
    static void reload();

    std::optional<std::string> text(const std::string& pointer) const;
    std::optional<double> number(const std::string& pointer) const;
    std::optional<bool> boolean(const std::string& pointer) const;
    std::string textOr(const std::string& pointer, std::string fallback) const {
        return text(pointer).value_or(std::move(fallback));
    }
    nlohmann::json value(const std::string& pointer) const;

    // Merges a JSON patch over the values (tests point hosts at local stand-ins this way).
    void merge(const nlohmann::json& patch);

  private:
    mutable std::mutex mutex_;
    nlohmann::json values_;
};

}  // namespace korvane
