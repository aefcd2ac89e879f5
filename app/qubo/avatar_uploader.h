#pragma once
// AvatarUploader: watches the avatar library's records and runs one creation operation for
// every avatar that is neither finished nor failed, on its own operation queue, at most one
// per avatar in a process. Since creation progress is saved, this also resumes at every
// launch each creation an earlier launch left unfinished.
//
// Main loop only. The registry holds the app's one uploader (ServiceLocator::avatarUploader());
// tests make their own over their own services.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/core_data_model.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "platform/base/cancellable.h"
#include "platform/dispatch/operation_queue.h"

namespace korvane {

class AvatarManager;

class AvatarUploader {
  public:
    static constexpr const char* queueName = "com.n58rivers.korvane.AvatarUploader";

    struct Services {
        std::shared_ptr<AvatarManager> avatarManager;        // the records it follows
        QuboAvatarFullCreationOperation::Services creation;  // what each creation works with
    };

    explicit AvatarUploader(Services services);
    AvatarUploader(const AvatarUploader&) = delete;
    AvatarUploader& operator=(const AvatarUploader&) = delete;

    // Starts the avatar store's listening and handles every list it publishes (main loop).
    void start();
    void handleAvatars(const std::vector<std::shared_ptr<CoreDataAvatar>>& records);
    void enqueue(const std::shared_ptr<CoreDataAvatar>& record);

    // The creation in flight or ended in this process for a local avatar id, if any.
    std::shared_ptr<QuboAvatarFullCreationOperation> operation(const std::string& id) const;
    platform::dispatch::OperationQueue& queue() { return queue_; }

  private:
    platform::dispatch::OperationQueue queue_{queueName};
    const Services services_;
    platform::CancellableSet cancellable_;
    std::map<std::string, std::shared_ptr<QuboAvatarFullCreationOperation>>
        dictionary_;  // main loop only
};

}  // namespace korvane
