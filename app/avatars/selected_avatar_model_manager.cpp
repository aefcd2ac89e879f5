/*
 * Tracks the selected avatar and the scene node built for it. LastAvatarModelGetter follows the
 * available avatars and republishes the one whose identifier is remembered in user defaults. After
 * startListen, the manager takes the getter's value on the main queue in lastChanged and sets
 * avatarModel_; that publisher drives makeNode, which builds a new VirtualObject or clears it.
 * select stores the identifier and sets the selection directly. loadVirtualObject loads the node
 * on a later turn, or sets a flag so the next node made is loaded.
 */
#include "app/avatars/selected_avatar_model_manager.h"

#include <algorithm>

#include "app/avatars/avatar_available_models.h"
#include "app/core/console_line.h"
#include "app/dance/virtual_object.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

using platform::storage::UserDefaults;

std::shared_ptr<LastAvatarModelGetter> LastAvatarModelGetter::make(
    std::shared_ptr<AvatarAvailableModels> available) {
    // The constructor is private, so make builds the object and subscribes in one step. observe is
    // handed the shared getter itself.
    std::shared_ptr<LastAvatarModelGetter> getter(new LastAvatarModelGetter(std::move(available)));
    getter->cancellable_.insert(platform::reactive::observe(
        getter->avatarAvailableModels_->itemsPublisher(), platform::dispatch::mainQueue(), getter,
        &LastAvatarModelGetter::availableModelsChanged));
    return getter;
}

void LastAvatarModelGetter::availableModelsChanged(const std::vector<AvatarModel>& models) {
    lastAvatarModel_.set(findLastAvatarModel(models));
}

LastAvatarModelGetter::LastAvatarModelGetter(std::shared_ptr<AvatarAvailableModels> available)
    : avatarAvailableModels_(std::move(available)) {}

std::optional<AvatarModel> LastAvatarModelGetter::findLastAvatarModel(
    const std::vector<AvatarModel>& models) {
    // With nothing remembered, the result is none even when avatars exist.
    auto remembered = UserDefaults::standard().text(keyLastAddedAvatarModelKey);
    if (!remembered) return std::nullopt;
    for (const auto& model : models) {
        if (model.identifier == *remembered) return model;
    }
    return std::nullopt;
}

std::shared_ptr<SelectedAvatarModelManager> SelectedAvatarModelManager::make(
    std::shared_ptr<AvatarAvailableModels> available) {
    return std::shared_ptr<SelectedAvatarModelManager>(
        new SelectedAvatarModelManager(std::move(available)));
}

namespace {

bool sameIdentifier(const std::optional<AvatarModel>& a, const std::optional<AvatarModel>& b) {
    // Two empty values are equal, and one empty value against a full one is not; otherwise only
    // the identifiers are compared.
    if (!a || !b) return !a && !b;
    return a->identifier == b->identifier;
}

}  // namespace

SelectedAvatarModelManager::SelectedAvatarModelManager(
    std::shared_ptr<AvatarAvailableModels> available)
    : avatarAvailableModels_(available),
      lastAvatarModelGetter_(LastAvatarModelGetter::make(std::move(available))) {}

void SelectedAvatarModelManager::startListen() {
    platform::dispatch::assertMainThread();
    using platform::reactive::observe;
    auto main = platform::dispatch::mainQueue();
    // The repeats are dropped after the hop, on the main loop (lastChanged).
    cancellable_.insert(lastAvatarModelGetter_->lastAvatarModelPublisher().receiveOn(main).sink(
        platform::bindWeak(this, &SelectedAvatarModelManager::lastChanged)));
    cancellable_.insert(
        observe(avatarModel_.publisher(), main, this, &SelectedAvatarModelManager::makeNode));
}

void SelectedAvatarModelManager::lastChanged(const std::optional<AvatarModel>& avatar) {
    // A repeat keeps the selection and its node, unless the selected avatar has gone from the
    // available ones. The repeat is judged against the getter's own last value, not against
    // the selection: a value the getter read before a select() and delivers after it must not
    // undo the user's choice.
    const bool repeat = lastFromGetter_ && sameIdentifier(*lastFromGetter_, avatar);
    // The getter's last value is recorded before any early return. For example, if the getter
    // delivers A twice while the user's choice B is still available, B is kept; if B has been
    // deleted, the second A replaces it.
    lastFromGetter_ = avatar;
    if (repeat && selectionAvailable()) return;
    avatarModel_.set(avatar);
}

bool SelectedAvatarModelManager::selectionAvailable() const {
    const auto selected = avatarModel_.get();
    // No selection counts as available, so a repeated none with nothing selected is dropped.
    if (!selected) return true;
    const auto available = avatarAvailableModels_->items();
    return std::any_of(available.begin(), available.end(), [&](const AvatarModel& model) {
        return model.identifier == selected->identifier;
    });
}

void SelectedAvatarModelManager::makeNode(const std::optional<AvatarModel>& avatar) {
    if (!avatar) {
        virtualObject_.set(nullptr);
        return;
    }
    virtualObject_.set(VirtualObject::make(avatar->bodyURL));
    // A load asked for before any node existed is served on this new node.
    if (wantLoadedButNotExist_) loadVirtualObject();
}

void SelectedAvatarModelManager::loadVirtualObject() {
    platform::dispatch::assertMainThread();
    if (!virtualObject_.get()) {
        wantLoadedButNotExist_ = true;
        return;
    }
    // The load runs on a later main-loop turn, not inside the caller's turn.
    platform::dispatch::main().async(
        platform::bindWeak(this, &SelectedAvatarModelManager::loadCurrentNode));
}

void SelectedAvatarModelManager::loadCurrentNode() {
    if (auto node = virtualObject_.get()) node->load();
    // The pending flag is cleared even if the node has gone by then.
    wantLoadedButNotExist_ = false;
}

void SelectedAvatarModelManager::select(const AvatarModel& avatar) {
    platform::dispatch::assertMainThread();
    // A failure to store is only logged. The selection is still set for this run, but the choice
    // is not remembered.
    if (auto saved = UserDefaults::standard().set(LastAvatarModelGetter::keyLastAddedAvatarModelKey,
                                                  avatar.identifier);
        !saved) {
        printConsoleLine("Could not remember the selected avatar: " + saved.error().describe());
    }
    avatarModel_.set(avatar);
}

}  // namespace korvane
