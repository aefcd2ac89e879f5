#pragma once
// Onboarding: three full-screen pages shown on the first run, each a looping muted video
// with a title, page dots and a "Next" button; the first and third pages carry a sound
// control. The button advances; after the third page "alreradyPastOnboarding" is stored,
// the attribution event "af_onboarding_completed" is reported and the main tab bar comes up.
//
// Chain of screens: the launch screen presents OnboardingVC (an empty host), which presents
// a DefaultNavigationController holding page 1; pages 2 and 3 cross-dissolve in, each
// presented from the one before. Nothing is dismissed; only the visible page plays.
//
// OnboardingLogic is the one NextProtocol: it holds the pages and the index of the one on
// screen. Each new set of pages starts at page 0, so a second onboarding in one process
// (after the developer menu's "Show onboarding") starts again at the first page.
//
// The mute choice is shared by all pages and lives for the process only (Services).
// Main loop only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/analytics_view_controller.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::storage {
class UserDefaults;
}

namespace korvane {

class DefaultOnboardingVC;

struct OnboardingServices {
    platform::storage::UserDefaults& defaults;
    std::function<bool()> isVideoMuted{};
    std::function<void(bool)> setVideoMuted{};
    // Reports an attribution event without values.
    std::function<void(const std::string& event)> reportAttribution{};
    std::function<void(platform::ui::ViewController& from)> presentMainTabBar{};
    // A resource of the app by name and extension, or none.
    std::function<std::optional<std::filesystem::path>(const std::string& name,
                                                       const std::string& extension)>
        resourcePath{};
};

class NextProtocol {
  public:
    virtual ~NextProtocol() = default;
    virtual void next() = 0;
};

class NextViewController : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    std::weak_ptr<NextProtocol> delegate;
};

class OnboardingLogic : public NextProtocol {
  public:
    static constexpr const char* alreadyPastOnboardingKey = "alreradyPastOnboarding";
    static constexpr const char* completedEvent = "af_onboarding_completed";

    // The app has one, kept by the registry.
    explicit OnboardingLogic(OnboardingServices services) : services_(std::move(services)) {}

    int currentIndex() const { return currentIndex_; }
    const std::vector<std::shared_ptr<NextViewController>>& vcs() const { return vcs_; }
    // Replaces the pages and starts again at the first.
    void setPages(std::vector<std::shared_ptr<NextViewController>> pages);
    const OnboardingServices& services() const { return services_; }

    // From the page on screen to the following one; after the last, the end of onboarding.
    void next() override;

    std::function<void()> completion;  // neither set nor called by the flow

  private:
    OnboardingServices services_;
    int currentIndex_ = 0;
    std::vector<std::shared_ptr<NextViewController>> vcs_;
};

// One page's description.
struct DefaultOnboardingInfo {
    std::string title;
    std::string buttonTitle;
    std::filesystem::path videoURL;
    int index = 0;
    int count = 0;
    std::string screenName;
    bool showAudioButton = false;

    static constexpr int pageCount = 3;
    // The page `index` (0, 1, 2) of `count`; a missing video stops the process.
    static DefaultOnboardingInfo page(int index, int count, const OnboardingServices& services);
};

class DefaultOnboardingViewModel {
  public:
    explicit DefaultOnboardingViewModel(const DefaultOnboardingInfo& info, bool isMuted);

    const std::string title;
    const std::string buttonTitle;
    const int index;
    const int count;
    const std::filesystem::path videoURL;
    const std::string screenName;
    const bool showAudioButton;

    // True starts the page's video, false stops it.
    platform::reactive::Published<std::optional<bool>> startPlayback;
    platform::reactive::Published<bool> goNext{false};
    platform::reactive::Published<bool> isOnboardingVideoMuted;
};

// The blank host that builds the pages when it comes on screen.
class OnboardingVC : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    explicit OnboardingVC(std::shared_ptr<OnboardingLogic> onboarding)
        : onboarding_(std::move(onboarding)) {}

    std::string screenName() const override { return "onboarding_screen"; }
    const std::shared_ptr<OnboardingLogic>& onboarding() const { return onboarding_; }

  protected:
    void viewDidAppear(bool animated) override;

  private:
    std::shared_ptr<OnboardingLogic> onboarding_;
    bool built_ = false;
};

}  // namespace korvane
