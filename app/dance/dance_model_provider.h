#pragma once
// DanceModelProvider: prepares one dance. Its own serial operation queue downloads the
// preview clip, the animation, the sound track and the background picture one after
// another, assembles them into a ParsedDanceModel and hands the result (none on any
// failure) to parsedItem and the completion, on the main loop. Nothing runs before resume().

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/dance/dance_model.h"
#include "app/dance/parsed_dance_model.h"
#include "platform/base/error.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/reactive/published.h"

namespace korvane {

class DanceModelProvider : public std::enable_shared_from_this<DanceModelProvider> {
  public:
    using Completion = std::function<void(const std::optional<ParsedDanceModel>&)>;

    // Builds the whole chain; nothing is queued yet.
    static std::shared_ptr<DanceModelProvider> make(DanceModel item);
    // Stops the chain: a provider that goes away prepares nothing more.
    ~DanceModelProvider();

    // Queues the chain (once).
    void resume();
    // Cancels every operation: a cancelled chain ends without calling anything.
    void cancel();

    // Main loop only.
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    platform::reactive::Published<std::optional<ParsedDanceModel>> parsedItem;
    const DanceModel& item() const { return item_; }
    // Why the chain ended without a dance: the error of its first failed step, downloads
    // before the assembly (whose own error only says a file is missing). None while it
    // runs, after a success or a cancellation. Any thread.
    std::optional<platform::Error> failure() const;

  private:
    explicit DanceModelProvider(DanceModel item);
    void build();
    void deliver(const std::optional<ParsedDanceModel>& result);

    platform::dispatch::OperationQueue operationQueue_{"dance-preparation"};
    DanceModel item_;
    Completion completion_;
    std::vector<platform::dispatch::OperationPtr> pending_;  // the chain until resume()
    std::vector<platform::dispatch::OperationPtr> chain_;    // every step, in chain order
};

}  // namespace korvane
