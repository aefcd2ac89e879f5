/*
 * Gives the state store for the current config folder and makes random identifiers for the
 * services.
 */
#include "platform/cloud/cloud_state.h"

#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/storage/app_folders.h"

namespace platform::cloud {

storage::UserDefaults& cloudState() {
    static std::mutex mutex;
    // Earlier files stay open: references handed out must not dangle.
    static auto* states = new std::vector<std::unique_ptr<storage::UserDefaults>>();
    auto file = storage::AppFolders::current().config / "cloud-services.json";
    std::lock_guard lock(mutex);
    // Only the newest entry is compared with the current path. A change of folder adds a new
    // UserDefaults, while older ones stay alive for references already returned.
    if (states->empty() || states->back()->file() != file) {
        states->push_back(std::make_unique<storage::UserDefaults>(file));
    }
    return *states->back();
}

std::string randomIdentifier(size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One engine per thread, seeded once from random_device, so picks need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // sizeof counts the terminating null, so the last index is 63 - 2 = 61, covering all 62
    // letters and digits.
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string result;
    for (size_t i = 0; i < length; ++i) result += kAlphabet[pick(engine)];
    return result;
}

}  // namespace platform::cloud
