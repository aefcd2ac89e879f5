#pragma once
// The partner account's tokens. They live in their own file in the config folder
// ("credentials.json"), readable and writable by the user alone (mode 0600), not in the
// general user defaults. Read afresh on every use, so a token stored by a login is the one
// the next request carries.

#include <mutex>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace korvane {

class QuboCredentials {
  public:
    static constexpr const char* accessTokenKey = "quboAccessToken";
    static constexpr const char* refreshTokenKey = "quboRefreshToken";

    static QuboCredentials& shared();

    std::optional<std::string> accessToken() const;
    std::optional<std::string> refreshToken() const;
    platform::Status store(const std::string& accessToken, const std::string& refreshToken);
    platform::Status clear();

    // The file of the current app folders.
    static std::string fileName() { return "credentials.json"; }

  private:
    std::optional<std::string> read(const char* key) const;
    mutable std::mutex mutex_;
};

}  // namespace korvane
