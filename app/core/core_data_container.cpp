/*
 * Keeps one lazily loaded persistent container behind a mutex. A failed load stops the process
 * with unresolvedErrorText. A reset moves the current container into a retired list instead of
 * freeing it. The next call then loads a fresh one, while references handed out earlier stay
 * valid.
 */
#include "app/core/core_data_container.h"

#include <memory>
#include <mutex>
#include <vector>

#include "app/core/core_data_model.h"
#include "platform/base/fatal.h"

namespace korvane {

namespace {

std::mutex gContainerMutex;
std::shared_ptr<platform::storage::PersistentContainer> gContainer;
// Containers dropped by resetPersistentContainer() stay alive: references handed out
// earlier must never dangle.
std::vector<std::shared_ptr<platform::storage::PersistentContainer>> gRetired;

}  // namespace

std::string unresolvedErrorText(const platform::Error& error) {
    // An empty domain shows as "none", so code 3 gives "{domain: none, code: 3}".
    std::string details =
        "{domain: " + (error.domain.empty() ? std::string("none") : error.domain) +
        ", code: " + std::to_string(error.code) + "}";
    return "Unresolved error " + error.describe() + ", " + details;
}

platform::storage::PersistentContainer& persistentContainer() {
    std::lock_guard lock(gContainerMutex);
    if (!gContainer) {
        auto container = std::make_shared<platform::storage::PersistentContainer>(
            "Korvane", korvaneObjectModel());
        // The container is published to gContainer only after its stores load, so a failed load
        // never leaves a half-made container in place.
        if (auto loaded = container->loadPersistentStores(); !loaded) {
            platform::fatal(unresolvedErrorText(loaded.error()));
        }
        gContainer = std::move(container);
    }
    return *gContainer;
}

void resetPersistentContainer() {
    std::lock_guard lock(gContainerMutex);
    // Resetting twice in a row is harmless; with no current container, nothing is retired.
    if (gContainer) gRetired.push_back(std::move(gContainer));
}

}  // namespace korvane
