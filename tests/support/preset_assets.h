#pragma once
// The app's shipped avatar and dances for the tests that run on them: the preset dances
// come out of their password-protected archives into a temporary folder, and the
// retargeting pause is turned off.

#include <filesystem>
#include <string>

namespace korvane::test {

class PresetAssets {
  public:
    explicit PresetAssets(std::filesystem::path workFolder);

    static constexpr const char* kAvatarName = "dorel_qubo_lie";

    std::filesystem::path avatar() const;
    std::filesystem::path aPose() const;
    // "korvane_groove" → the extracted "korvane_groove.fbx"; stops the test program when the
    // archive cannot be extracted (the shipped resources are broken).
    std::filesystem::path dance(const std::string& name) const;

  private:
    std::filesystem::path workFolder_;
};

}  // namespace korvane::test
