/*
 * Stores the partner tokens as one JSON object in a private file in the config folder and reads
 * them back one key at a time. Each read parses the file anew under the instance mutex. store
 * replaces the whole file with both tokens, and clear deletes it. The mutex serialises these calls
 * within this process only.
 */
#include "app/qubo/qubo_credentials.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/json_file.h"
#include "platform/storage/staged_file.h"

namespace korvane {

namespace fs = std::filesystem;
namespace storage = platform::storage;

namespace {

fs::path credentialsFile() {
    return storage::AppFolders::current().config / QuboCredentials::fileName();
}

// Writes through a staged file that is private from its creation on, so the secret never
// sits in a file others may read, then renamed over the old file.
platform::Status writePrivately(const fs::path& file, const std::string& content) {
    // The config folder is created first, so a store succeeds even before the folder exists.
    if (auto made = storage::createFolders(file.parent_path()); !made) return made;
    auto staged = storage::StagedFile::create(file, 0600);
    if (!staged) return platform::fail(staged.error());
    if (auto written = staged->write(content); !written) return written;
    return staged->commitReplacing();
}

}  // namespace

QuboCredentials& QuboCredentials::shared() {
    // Allocated once and never deleted, so the instance stays usable during static destruction.
    static auto* credentials = new QuboCredentials();
    return *credentials;
}

std::optional<std::string> QuboCredentials::read(const char* key) const {
    std::lock_guard lock(mutex_);
    auto values = storage::readJsonObjectFile(credentialsFile());
    // A missing or unparsable file, an absent key or a non-text value all read as no token.
    if (!values || !values->contains(key) || !(*values)[key].is_string()) return std::nullopt;
    return (*values)[key].get<std::string>();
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
    // Each store rewrites both tokens; the previous file is replaced only when commitReplacing
    // succeeds.
    return writePrivately(credentialsFile(), values.dump());
}

platform::Status QuboCredentials::clear() {
    std::lock_guard lock(mutex_);
    // Once the file is removed, both accessors return none.
    return storage::removeItem(credentialsFile());
}

}  // namespace korvane
