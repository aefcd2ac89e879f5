#pragma once
// AvatarUploader: watches the avatar library's records and runs one creation operation for
// every avatar that is neither finished nor failed, on its own operation queue, at most one
// per avatar in a process. Since creation progress is saved, this also resumes at every
// launch each creation an earlier launch left unfinished.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/core_data_model.h"
#include "platform/base/cancellable.h"
#include "platform/dispatch/operation_queue.h"

namespace korvane {

class AvatarManager;
class QuboAvatarFullCreationOperation;

class AvatarUploader {
  public:
    static constexpr const char* queueName = "com.n58rivers.korvane.AvatarUploader";

    static AvatarUploader& shared();
    // A fresh shared uploader over the registry's current avatar store (tests). The old one
    // is kept alive on purpose.
    static void resetSharedForTesting();

    // Starts the avatar store's listening and handles every list it publishes (main loop).
    void start();
    void handleAvatars(const std::vector<std::shared_ptr<CoreDataAvatar>>& records);
    void enqueue(const std::shared_ptr<CoreDataAvatar>& record);

    // The creation in flight or ended in this process for a local avatar id, if any.
    std::shared_ptr<QuboAvatarFullCreationOperation> operation(const std::string& id) const;
    platform::dispatch::OperationQueue& queue() { return queue_; }

  private:
    AvatarUploader();

    platform::dispatch::OperationQueue queue_{queueName};
    std::shared_ptr<AvatarManager> avatarManager_;
    platform::CancellableSet cancellable_;
    std::map<std::string, std::shared_ptr<QuboAvatarFullCreationOperation>>
        dictionary_;  // main loop only
};

}  // namespace korvane
