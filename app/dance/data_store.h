#pragma once
// DataStore: the cache of prepared dances in front of their providers. load() answers at
// once for a dance it has; otherwise it starts one provider per dance (or joins the one
// already running) and every caller waiting on that dance gets the result, on the main
// loop. A dance that could not be prepared leaves no provider behind, so a later load tries
// again. Each preview screen owns one store and calls cancelAll() when it goes away.
// Main loop only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/dance/dance_model.h"
#include "app/dance/dance_model_provider.h"
#include "app/dance/parsed_dance_model.h"
#include "platform/reactive/published.h"

namespace korvane {

class DataStore : public std::enable_shared_from_this<DataStore> {
  public:
    using Completion = std::function<void(const std::optional<ParsedDanceModel>&)>;
    using ItemDictionary = std::unordered_map<DanceModel, ParsedDanceModel>;

    static std::shared_ptr<DataStore> make();

    // Calls the completion before returning when the dance is prepared already, else later
    // with the result (none on failure). A null completion only prefetches.
    void load(const DanceModel& dance, Completion completion = nullptr);
    // Stops every provider this store started; their waiting completions are not called.
    // Prepared dances stay.
    void cancelAll();
    // Stops the provider of one dance (a card that left the screen) and forgets its waiting
    // completions; returns whether one was running. A prepared dance stays prepared.
    bool cancelLoading(const Uuid& identifier);
    bool isLoading(const Uuid& identifier) const {
        auto found = loadingOperations_.find(identifier);
        return found != loadingOperations_.end() && !found->second.done;
    }

    platform::reactive::Published<ItemDictionary> itemDictionary;
    size_t loadingCount() const { return loadingOperations_.size(); }
    // Why the last preparation of that dance failed; none when it did not (or never ran).
    std::optional<platform::Error> failure(const DanceModel& dance) const;

  private:
    DataStore() = default;
    void finished(const DanceModel& dance, const std::shared_ptr<DanceModelProvider>& provider,
                  const std::optional<ParsedDanceModel>& result);

    struct Loading {
        std::shared_ptr<DanceModelProvider> provider;
        std::vector<Completion> waiting;
        bool done = false;  // the provider ended with the dance prepared
    };
    std::map<Uuid, Loading> loadingOperations_;
    std::map<Uuid, platform::Error> failures_;
};

}  // namespace korvane
