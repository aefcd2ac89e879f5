#pragma once
// A place in blob storage, addressed by a "/"-separated path from the storage root.

#include <string>

namespace platform::cloud {

class StorageReference {
  public:
    StorageReference() = default;  // the root
    explicit StorageReference(std::string path);

    // The reference one level down. `name` may itself hold several segments.
    StorageReference child(const std::string& name) const;
    const std::string& fullPath() const { return path_; }
    // The last segment, or empty for the root.
    std::string name() const;

    bool operator==(const StorageReference&) const = default;

  private:
    std::string path_;
};

}  // namespace platform::cloud
