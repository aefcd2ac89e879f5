/*
 * Keeps prepared dances in itemDictionary, keyed by DanceModel and so by identifier, and keeps
 * providers in loadingOperations_. load() answers from the dictionary, joins a provider already
 * running, or starts one. finished() takes out the waiting completions, records the success or
 * failure, publishes the dictionary and then calls the completions.
 */
#include "app/dance/data_store.h"

#include "platform/dispatch/sequence_checker.h"

namespace korvane {

std::shared_ptr<DataStore> DataStore::make() {
    return std::shared_ptr<DataStore>(new DataStore());
}

void DataStore::load(const DanceModel& dance, Completion completion) {
    platform::dispatch::assertMainThread();
    auto items = itemDictionary.get();
    // Checked first, so a prepared dance answers here even after cancelLoading dropped its
    // provider entry.
    if (auto found = items.find(dance); found != items.end()) {
        if (completion) completion(found->second);
        return;
    }
    if (auto loading = loadingOperations_.find(dance.identifier);
        loading != loadingOperations_.end()) {
        if (completion) loading->second.waiting.push_back(std::move(completion));
        return;
    }
    auto provider = DanceModelProvider::make(dance);
    std::weak_ptr<DataStore> weak = weak_from_this();
    std::weak_ptr<DanceModelProvider> weakProvider = provider;
    // The completion holds the store and provider only weakly; if either is gone, the result is
    // dropped.
    provider->setCompletion(
        [weak, weakProvider, dance](const std::optional<ParsedDanceModel>& result) {
            auto self = weak.lock();
            auto provider = weakProvider.lock();
            if (self && provider) self->finished(dance, provider, result);
        });
    Loading loading{provider, {}};
    if (completion) loading.waiting.push_back(std::move(completion));
    loadingOperations_.emplace(dance.identifier, std::move(loading));
    // The entry exists before resume(), so a result always finds it.
    provider->resume();
}

void DataStore::finished(const DanceModel& dance,
                         const std::shared_ptr<DanceModelProvider>& provider,
                         const std::optional<ParsedDanceModel>& result) {
    auto loading = loadingOperations_.find(dance.identifier);
    // Ignores a result from a provider that was cancelled and replaced by a newer load of the same
    // dance.
    if (loading == loadingOperations_.end() || loading->second.provider != provider) return;
    // Taken out before the entry may be erased, since erasing would destroy the list.
    auto waiting = std::move(loading->second.waiting);
    loading->second.waiting.clear();
    // A provider that ended without a dance goes, so the next load starts afresh.
    if (!result) {
        failures_.insert_or_assign(
            dance.identifier, provider->failure().value_or(
                                  platform::Error("the preparation ended without naming a cause")));
        loadingOperations_.erase(loading);
    } else {
        failures_.erase(dance.identifier);
        // A successful entry stays with done set, so isLoading() is false but loadingCount() still
        // counts it.
        loading->second.done = true;
    }

    // Copy, change, set: subscribers see one update.
    auto items = itemDictionary.get();
    if (result) {
        items.insert_or_assign(dance, *result);
    } else {
        items.erase(dance);
    }
    itemDictionary.set(items);
    for (const auto& completion : waiting) completion(result);
}

std::optional<platform::Error> DataStore::failure(const DanceModel& dance) const {
    auto found = failures_.find(dance.identifier);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

void DataStore::cancelAll() {
    platform::dispatch::assertMainThread();
    // Moved out first, so the map is empty before any provider is cancelled.
    auto loading = std::move(loadingOperations_);
    loadingOperations_.clear();
    for (auto& [identifier, entry] : loading) entry.provider->cancel();
}

bool DataStore::cancelLoading(const Uuid& identifier) {
    platform::dispatch::assertMainThread();
    auto found = loadingOperations_.find(identifier);
    if (found == loadingOperations_.end()) return false;
    auto provider = found->second.provider;
    // A provider that already prepared its dance has nothing to stop; its entry still goes and the
    // answer is false.
    const bool running = !found->second.done;
    loadingOperations_.erase(found);
    if (running) provider->cancel();
    return running;
}

}  // namespace korvane
