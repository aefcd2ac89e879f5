#include "app/qubo/qubo_credentials.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

namespace fs = std::filesystem;
namespace storage = platform::storage;

namespace {

fs::path credentialsFile() {
    return storage::AppFolders::current().config / QuboCredentials::fileName();
}

// Writes through a temporary file that is made private before the secret goes in, then
// renamed over the old file.
platform::Status writePrivately(const fs::path& file, const std::string& content) {
    if (auto made = storage::createFolders(file.parent_path()); !made) return made;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    fs::path temporary = file;
    temporary += ".tmp-" + std::to_string(random());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return platform::fail("cannot create " + temporary.string());
        std::error_code ec;
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec) {
            out.close();
            (void)storage::removeItem(temporary);
            return platform::fail("cannot make " + temporary.string() +
                                  " private: " + ec.message());
        }
        out << content;
        out.flush();
        if (!out) {
            out.close();
            (void)storage::removeItem(temporary);
            return platform::fail("cannot write " + temporary.string());
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) {
        (void)storage::removeItem(temporary);
        return platform::fail("cannot replace " + file.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace

QuboCredentials& QuboCredentials::shared() {
    static auto* credentials = new QuboCredentials();
    return *credentials;
}

std::optional<std::string> QuboCredentials::read(const char* key) const {
    std::lock_guard lock(mutex_);
    auto text = storage::readText(credentialsFile());
    if (!text) return std::nullopt;
    auto values = nlohmann::json::parse(*text, nullptr, false);
    if (!values.is_object() || !values.contains(key) || !values[key].is_string())
        return std::nullopt;
    return values[key].get<std::string>();
}

std::optional<std::string> QuboCredentials::accessToken() const {
    return read(accessTokenKey);
}
std::optional<std::string> QuboCredentials::refreshToken() const {
    return read(refreshTokenKey);
}

platform::Status QuboCredentials::store(const std::string& accessToken,
                                        const std::string& refreshToken) {
    std::lock_guard lock(mutex_);
    nlohmann::json values{{accessTokenKey, accessToken}, {refreshTokenKey, refreshToken}};
    return writePrivately(credentialsFile(), values.dump());
}

platform::Status QuboCredentials::clear() {
    std::lock_guard lock(mutex_);
    return storage::removeItem(credentialsFile());
}

}  // namespace korvane
