/*
 * Derives the partner account's name and password from the device's vendor id and the cloud
 * account's user id. Both are read through replaceable Sources kept under mutex_; the defaults set
 * in the constructor read the device and the current cloud user.
 */
#include "app/qubo/qubo_user.h"

#include <algorithm>
#include <cctype>

#include "app/core/settings.h"
#include "platform/cloud/cloud_auth.h"
#include "platform/net/digest.h"
#include "platform/system/device.h"

namespace korvane {

QuboUser::QuboUser() {
    sources_.vendorId = [] { return platform::system::Device::current().identifierForVendor(); };
    sources_.cloudUserId = []() -> std::optional<std::string> {
        auto user = platform::cloud::CloudAuth::shared().currentUser();
        if (!user) return std::nullopt;
        return user->uid;
    };
}

QuboUser& QuboUser::shared() {
    static auto* user = new QuboUser();
    return *user;
}

void QuboUser::setSources(Sources sources) {
    std::lock_guard lock(mutex_);
    sources_ = std::move(sources);
}

// Returns a copy, so the source functions run outside the lock.
QuboUser::Sources QuboUser::sources() const {
    std::lock_guard lock(mutex_);
    return sources_;
}

std::optional<std::string> QuboUser::vendorId() const {
    auto source = sources().vendorId;
    return source ? source() : std::nullopt;
}

std::optional<std::string> QuboUser::username() const {
    auto vendor = vendorId();
    if (!vendor) return std::nullopt;
    std::string name = *vendor + additional;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::optional<std::string> QuboUser::passwordInput() const {
    auto cloudUser = sources().cloudUserId;
    auto userId = cloudUser ? cloudUser() : std::nullopt;
    // With no cloud user or no configured constant there is no password. A missing vendor id only
    // drops its five-character part, and a shorter id is used whole.
    if (!userId) return std::nullopt;
    // The constant must never change while accounts made with it exist.
    auto constant = Settings::shared().text("/partner/accountPasswordConstant");
    if (!constant) return std::nullopt;
    return *userId + *constant + vendorId().value_or("").substr(0, 5);
}

std::optional<std::string> QuboUser::password() const {
    auto input = passwordInput();
    if (!input) return std::nullopt;
    // The same inputs always give the same 20 characters, so the password can be rebuilt on each
    // sign-in.
    return platform::net::sha512Hex(*input).substr(0, 20);
}

std::string QuboUser::email(const std::string& username) {
    return username + "@" + Settings::shared().textOr("/partner/accountMailDomain", "korvane.app");
}

}  // namespace korvane
