/*
 * Keeps the settings as one JSON object in memory, loaded by the constructor and written whole to
 * the file after each change. Readers look a key up under the instance mutex and return a value
 * only when the stored JSON has the requested kind. Byte data and string tables are wrapped in
 * tagged objects. Every setter and remove follow the same steps: change the object, persist it,
 * and restore the previous object if persisting fails. standard() creates one shared instance on
 * first use under a global mutex, and resetStandard retires it without deleting it.
 */
#include "platform/storage/user_defaults.h"

#include <cerrno>
#include <cstdio>

#include "platform/base/base64.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/json_file.h"

namespace platform::storage {

using nlohmann::json;

namespace {
// Data and tables are tagged so they never read back as plain text.
constexpr const char* kDataTag = "$data";
constexpr const char* kTableTag = "$table";

// Guards gStandard, which standard() creates on first use.
std::mutex gStandardMutex;
UserDefaults* gStandard = nullptr;
}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    auto values = readJsonObjectFile(file_);
    if (values) {
        values_ = std::move(*values);
        return;
    }
    // A missing file is the normal first launch, and values_ stays the empty object.
    if (values.error().code == ENOENT) return;  // no file yet: start empty
    // Whatever stands under the name is kept aside, never read again nor overwritten.
    auto aside = file_;
    // Example: defaults.json is moved to defaults.json.corrupt. If the move fails, the warning
    // says nothing about a kept copy.
    aside += ".corrupt";
    const std::string keptAs =
        moveReplacing(file_, aside) ? " It is kept as " + aside.string() + "." : std::string();
    std::fprintf(stderr, "korvane: warning: Ignoring %s: %s.%s The defaults apply.\n",
                 file_.c_str(), values.error().message.c_str(), keptAs.c_str());
    std::fflush(stderr);
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    // The config folder is looked up only on creation, so calling resetStandard and then this
    // picks up changed folders.
    if (!gStandard) gStandard = new UserDefaults(AppFolders::current().config / "defaults.json");
    return *gStandard;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(gStandardMutex);
    // Kept alive, and reachable, on purpose: earlier references stay valid.
    static auto* retired = new std::vector<UserDefaults*>();
    if (gStandard) retired->push_back(gStandard);
    gStandard = nullptr;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A value of another kind reads as missing, just like an absent key: a stored string "true"
    // gives no boolean.
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> UserDefaults::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // is_number accepts integers too, so a stored 3 reads as 3.0 here, while integer() refuses a
    // stored 3.5.
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<UserDefaults::Data> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Only an object holding the data tag counts, and the tag's value must be a string before it
    // is decoded.
    if (it == values_.end() || !it->is_object() || !it->contains(kDataTag)) return std::nullopt;
    const auto& encoded = (*it)[kDataTag];
    if (!encoded.is_string()) return std::nullopt;
    return base64Decode(encoded.get<std::string>());
}

std::optional<UserDefaults::Table> UserDefaults::table(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_object() || !it->contains(kTableTag)) return std::nullopt;
    Table result;
    // Entries whose value is not a string are dropped; the others are kept.
    for (auto& [k, v] : (*it)[kTableTag].items()) {
        if (v.is_string()) result[k] = v.get<std::string>();
    }
    return result;
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

Status UserDefaults::set(const std::string& key, bool value) {
    return store(key, value);
}
Status UserDefaults::set(const std::string& key, const std::string& value) {
    return store(key, value);
}
Status UserDefaults::set(const std::string& key, int64_t value) {
    return store(key, value);
}
Status UserDefaults::set(const std::string& key, double value) {
    return store(key, value);
}

Status UserDefaults::set(const std::string& key, const Data& value) {
    // Stored as {"$data": "<base64>"}, so data() can tell it apart from a plain string value.
    return store(key, json{{kDataTag, base64Encode(value.data(), value.size())}});
}

Status UserDefaults::set(const std::string& key, const Table& value) {
    return store(key, json{{kTableTag, json(value)}});
}

Status UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key writes nothing and succeeds.
    if (!values_.contains(key)) return {};
    // The whole object is copied first so a failed write can be undone.
    auto previous = values_;
    values_.erase(key);
    auto status = persistLocked();
    if (!status) values_ = std::move(previous);
    return status;
}

Status UserDefaults::store(const std::string& key, json value) {
    std::lock_guard lock(mutex_);
    // The copy lets a failed write put the object back exactly as it was, including a key that did
    // not exist before.
    auto previous = values_;
    values_[key] = std::move(value);
    auto status = persistLocked();
    // A change that cannot be kept is not kept in memory either: what the app reads is
    // what the next launch will read.
    if (!status) values_ = std::move(previous);
    return status;
}

Status UserDefaults::persistLocked() const {
    // The folder is created on every write, so the first set works before the config folder
    // exists; the object is written indented by 2 spaces.
    if (auto created = createFolders(file_.parent_path()); !created) return created;
    return writeAtomically(file_, values_.dump(2));
}

}  // namespace platform::storage
