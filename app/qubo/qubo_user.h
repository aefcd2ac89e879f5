#pragma once
// QuboUser: the device's one partner account. Its user name and password are derived from
// facts that stay stable on the device (the vendor identifier and the signed-in cloud
// user), so the user is never asked and the password is never stored. Nothing is cached:
// each value is derived when asked for.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace korvane {

class QuboUser {
  public:
    // Where the identity's facts come from: by default the device's vendor identifier and the
    // cloud sign-in of this launch.
    struct Sources {
        std::function<std::optional<std::string>()> vendorId;     // "8-4-4-4-12", upper case
        std::function<std::optional<std::string>()> cloudUserId;  // the signed-in cloud user
    };

    static QuboUser& shared();

    const std::string additional = "prod4";

    std::optional<std::string> vendorId() const;
    // vendorId + additional, lower-cased.
    std::optional<std::string> username() const;
    // cloud user id + the account constant (a setting) + the first five characters of vendorId.
    std::optional<std::string> passwordInput() const;
    // The first 20 lower-case hex digits of SHA-512 of passwordInput.
    std::optional<std::string> password() const;
    // username + "@" + the account mail domain (a setting).
    static std::string email(const std::string& username);

    void setSources(Sources sources);

  private:
    QuboUser();
    Sources sources() const;

    mutable std::mutex mutex_;
    Sources sources_;
};

}  // namespace korvane
