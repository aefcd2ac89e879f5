#pragma once
// User defaults: small typed settings kept in one JSON file, written atomically on every
// change. A key that was never set reads as missing, distinct from any stored value.
// Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::storage {

class UserDefaults {
  public:
    using Data = std::vector<unsigned char>;
    using Table = std::map<std::string, std::string>;

    // Opens (or starts) the defaults kept in `file`. An unreadable file starts empty and is
    // kept aside as "<file>.corrupt" so nothing is silently overwritten.
    explicit UserDefaults(std::filesystem::path file);

    // The defaults of the app, in the config folder.
    static UserDefaults& standard();
    // Drops the standard instance so the next call reads the current folders again (tests).
    static void resetStandard();

    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;  // integers read as numbers too
    std::optional<Data> data(const std::string& key) const;
    std::optional<Table> table(const std::string& key) const;
    bool contains(const std::string& key) const;

    // The phone platform's reading: false / 0 when missing.
    bool boolValue(const std::string& key) const { return boolean(key).value_or(false); }
    int64_t integerValue(const std::string& key) const { return integer(key).value_or(0); }

    Status set(const std::string& key, bool value);
    Status set(const std::string& key, const char* value) { return set(key, std::string(value)); }
    Status set(const std::string& key, const std::string& value);
    Status set(const std::string& key, int64_t value);
    Status set(const std::string& key, int value) { return set(key, static_cast<int64_t>(value)); }
    Status set(const std::string& key, double value);
    Status set(const std::string& key, const Data& value);
    Status set(const std::string& key, const Table& value);
    Status remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

  private:
    Status store(const std::string& key, nlohmann::json value);
    Status persistLocked() const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace platform::storage
