#pragma once
// InitialVC: the root screen of the window, and the first user of the service registry.
//
// When its view loads it starts the avatar lists (the available avatars, then the selected
// avatar's listening and the load of its scene node) and signs in anonymously to the cloud
// backend without waiting. When that sign-in completes — whether it succeeded or failed — it
// empties the catalogue query's listener tables, starts the catalogue listeners and starts
// the avatar uploader, each step only while the screen still exists. Every time it comes on
// screen it reads "alreradyPastOnboarding" (spelled so; missing reads false): true presents
// the main tab bar, false presents a fresh onboarding host, full screen, without animation.
//
// Its services come as arguments; the app's read the
// registry's tabsQuery, avatarUploader, avatarAvailableModels and selectedAvatarModelManager,
// in this order, which decides the order those services come into being.
//
// Main loop only; the sign-in's completion must arrive on the main loop.

#include <functional>
#include <memory>

#include "app/core/analytics_view_controller.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::storage {
class UserDefaults;
}

namespace korvane {

class InitialVC : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    static constexpr const char* alreadyPastOnboardingKey = "alreradyPastOnboarding";

    struct Services {
        platform::storage::UserDefaults& defaults;
        // Steps of viewDidLoad.
        std::function<void()> startAvatarAvailableModels{};
        std::function<void()> startSelectedAvatarModel{};  // startListen, then loadVirtualObject
        // Calls back once, on the main loop, however the sign-in ended.
        std::function<void(std::function<void()> completion)> signInAnonymously{};
        // Steps once signed in.
        std::function<void()> clearCatalogueListeners{};
        std::function<void()> startCatalogueListeners{};
        std::function<void()> startAvatarUploader{};
        // What viewDidAppear shows.
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeOnboarding{};
        std::function<void(platform::ui::ViewController& from)> presentMainTabBar{};
        // Whatever must live as long as the screen (the last-avatar getter).
        std::shared_ptr<void> keepAlive{};
    };

    explicit InitialVC(Services services) : services_(std::move(services)) {}

    // Runs the post-sign-in steps (the sign-in's completion calls it).
    void onSignedIn();

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void runService(const std::function<void()> Services::*member);

    Services services_;
};

}  // namespace korvane
