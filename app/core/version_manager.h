#pragma once
// VersionManager: names one cached catalogue asset after its version, finds the current
// version's file and removes the file of an outdated version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/core/filer.h"

namespace korvane {

// What the stored version record says about an earlier version of the same asset.
struct OldVersionType {
    struct ExistButNotSameAsNew {
        int64_t version;
        bool operator==(const ExistButNotSameAsNew&) const = default;
    };
    struct SameAsNew {
        bool operator==(const SameAsNew&) const = default;
    };
    struct DoesntExist {
        bool operator==(const DoesntExist&) const = default;
    };
    std::variant<ExistButNotSameAsNew, SameAsNew, DoesntExist> value = DoesntExist{};

    static OldVersionType existButNotSameAsNew(int64_t version) {
        return {ExistButNotSameAsNew{version}};
    }
    static OldVersionType sameAsNew() { return {SameAsNew{}}; }
    static OldVersionType doesntExist() { return {DoesntExist{}}; }
    bool operator==(const OldVersionType&) const = default;
};

class VersionNameProtocol {
  public:
    virtual ~VersionNameProtocol() = default;
    virtual std::string versionedName() const = 0;
    virtual std::optional<std::string> outdatedName() const = 0;
    virtual Result<std::filesystem::path> localURL() const = 0;
};

class VersionManager final : public VersionNameProtocol {
  public:
    // `name` (a catalogue document id) must be one safe file name and `folder`, when given,
    // a safe relative folder; others are refused. Touches no file.
    static Result<VersionManager> make(int64_t version, OldVersionType oldVersion,
                                       FileFormat fileFormat, const std::string& name,
                                       const std::optional<std::string>& folder, Filer filer);

    int64_t version() const { return version_; }
    const OldVersionType& oldVersion() const { return oldVersion_; }
    FileFormat fileFormat() const { return fileFormat_; }
    const std::string& key() const { return key_; }
    const Filer& filer() const { return filer_; }

    std::string versionedName() const override;
    std::optional<std::string> outdatedName() const override;
    // Removes the outdated version's file (errors ignored), then: the current version's file
    // when it exists (a hit), else the error "Cant find file: <name>.<ext> on device" (a miss).
    Result<std::filesystem::path> localURL() const override;

  private:
    VersionManager(int64_t version, OldVersionType oldVersion, FileFormat fileFormat,
                   std::string key, Filer filer)
        : version_(version),
          oldVersion_(oldVersion),
          fileFormat_(fileFormat),
          key_(std::move(key)),
          filer_(std::move(filer)) {}

    int64_t version_;
    OldVersionType oldVersion_;
    FileFormat fileFormat_;
    std::string key_;
    Filer filer_;
};

}  // namespace korvane
