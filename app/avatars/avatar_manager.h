#pragma once
// AvatarManager: the store of the user's avatars. It keeps the avatar records and their
// creation-info records in the object store's view context, publishes the records newest
// first, saves a record when a capture is handed over or a model is imported, and deletes
// an avatar with its files and, when the partner service knows it, on the partner side.
// One instance lives in the service registry; everything here runs on the main loop.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/core_data_fetcher.h"
#include "app/core/core_data_model.h"
#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/reactive/published.h"

namespace platform::net {
class Provider;
}

namespace korvane {

class QuboSignInManager;
class QuboUser;

class AvatarManager : public std::enable_shared_from_this<AvatarManager> {
  public:
    using Records = std::vector<std::shared_ptr<CoreDataAvatar>>;
    using SaveCompletion = std::function<void(const platform::Status&)>;

    // The partner client and the device's partner account (both outlive the store) serve the
    // partner-side deletes; without an account no partner avatar is deleted.
    static std::shared_ptr<AvatarManager> make(
        std::shared_ptr<platform::net::Provider> quboProvider, const QuboUser* quboUser = nullptr);

    // Every record, newest creation date first; empty until the first delivery after
    // startListen. Delivered on the main loop, one turn after the store changed.
    platform::reactive::Publisher<Records> itemsPublisher() const { return items_.publisher(); }
    Records items() const { return items_.get(); }

    // Starts fetching and following the records; later calls do nothing.
    void startListen();
    bool alreadyStartListen() const { return alreadyStartListen_; }

    // Creates or updates the avatar with this local id: created now, "finished" (its
    // creation step "downloaded") or "processing". Returns at once; the work runs on a
    // later turn of the view context's queue. The completion, when given, hears whether
    // the record was saved; a failure is also printed.
    void saveAvatar(const std::string& id, bool finished, SaveCompletion completion = nullptr);

    // Deletes the avatar's record now, then its thumbnail and model (the folder stays); then,
    // when the record carried a partner avatar id and the store has the partner account, signs
    // in and asks the partner service to delete that avatar too. When the store cannot find or
    // delete the record, the files and the partner avatar stay, the failure is printed and
    // returned. No record with the id: only the files go, and that is a success.
    platform::Status deleteAvatar(const std::string& id);

  private:
    AvatarManager(std::shared_ptr<platform::net::Provider> quboProvider, const QuboUser* quboUser);
    void deleteServerAvatar(const std::string& partnerAvatarId);
    void recordsChanged(const Records& records);

    const std::shared_ptr<platform::net::Provider> quboProvider_;
    const QuboUser* const quboUser_;
    platform::CancellableSet cancellable_;
    std::shared_ptr<CoreDataFetcher<CoreDataAvatar>> coreDataFetcher_ =
        std::make_shared<CoreDataFetcher<CoreDataAvatar>>();
    platform::reactive::Published<Records> items_;
    bool alreadyStartListen_ = false;
    // Sign-ins for server deletes, kept until their completion has run.
    std::set<std::shared_ptr<QuboSignInManager>> pendingSignIns_;
};

}  // namespace korvane
