#pragma once
// AvatarManager: the store of the user's avatars over the object store's view context. It
// publishes the avatar records newest first and creates or marks a record when a capture is
// handed over or a model is imported. (The avatar list's deletion joins it later.)

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/core_data_fetcher.h"
#include "app/core/core_data_model.h"
#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/reactive/published.h"

namespace korvane {

// The states of an avatar, stored as text in CoreDataAvatar.avatarStatus.
enum class CoreDataAvatarStatus { processing, downloading, finished, failed };
std::string_view toString(CoreDataAvatarStatus status);
// An empty, missing or unknown text counts as processing.
CoreDataAvatarStatus avatarStatusFromString(const std::optional<std::string>& text);

class AvatarManager : public std::enable_shared_from_this<AvatarManager> {
public:
    using Items = std::vector<std::shared_ptr<CoreDataAvatar>>;

    AvatarManager();

    // The records, newest first, set on the main loop; a new subscriber gets the current list.
    platform::reactive::Published<Items> items;

    // Starts following the records (the first call only).
    void startListen();
    // Later, on the view context's queue: finds or makes the avatar record with that id and
    // its creation record, sets the creation time to now and the status to "finished" or
    // "processing" (finished also sets the step "downloaded"), links them and saves. A lookup
    // or save failure is logged and given to the completion; a record is never duplicated.
    void saveAvatar(const std::string& id, bool finished, std::function<void(platform::Status)> completion = {});

private:
    platform::CancellableSet cancellable_;
    std::shared_ptr<CoreDataFetcher<CoreDataAvatar>> coreDataFetcher_;
    bool alreadyStartListen_ = false;
};

}  // namespace korvane
