/*
 * Drives the three-page first-run flow. OnboardingVC builds each page's description and view model
 * when it first appears and gives the pages to OnboardingLogic. It then presents them inside a
 * navigation controller. Each page calls next() on the logic through its weak delegate. next()
 * either presents the following page over the current one or, after the last page, stores the done
 * flag, reports attribution and asks for the main tab bar. setPages() must come before next(),
 * which expects the index to point at the page on screen.
 */
#include "app/engagement/screens/onboarding.h"

#include <algorithm>

#include "app/engagement/screens/onboarding_page.h"
#include "app/ui/headings.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace ui = platform::ui;

// MARK: logic

void OnboardingLogic::setPages(std::vector<std::shared_ptr<NextViewController>> pages) {
    vcs_ = std::move(pages);
    currentIndex_ = 0;
}

void OnboardingLogic::next() {
    platform::dispatch::assertMainThread();
    // With three pages the index goes 0, 1, 2, then 3 once onboarding ends; from then on, further
    // calls return here without acting.
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(vcs_.size())) return;
    auto current = vcs_[currentIndex_];
    ++currentIndex_;
    if (currentIndex_ < static_cast<int>(vcs_.size())) {
        auto following = vcs_[currentIndex_];
        following->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
        following->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        // The next page is presented over the current one, and nothing is dismissed, so every page
        // stays in the chain beneath it.
        current->present(following, true);
        return;
    }
    (void)services_.defaults.set(alreadyPastOnboardingKey, true);
    if (services_.reportAttribution) services_.reportAttribution(completedEvent);
    if (services_.presentMainTabBar) services_.presentMainTabBar(*current);
}

// MARK: pages

DefaultOnboardingInfo DefaultOnboardingInfo::page(int index, int count,
                                                  const OnboardingServices& services) {
    struct Page {
        const char* titleKey;
        const char* video;
        const char* screenName;
        bool sound;
    };
    static constexpr Page pages[] = {
        {"onboardingPage1", "onboarding_0", "polaroid_screen", true},
        {"onboardingPage2", "onboarding_1", "live_onboarding_screen", false},
        {"onboardingPage3", "onboarding_2", "happy_birthday_v2_screen", true},
    };
    // An index outside 0 to 2 takes the nearest page's content but keeps its own index; for
    // example, 5 shows the third page's title and video with index 5.
    const Page& page = pages[std::clamp(index, 0, 2)];
    // No resource lookup counts as a missing video, and the process stops on the next line.
    auto video = services.resourcePath ? services.resourcePath(page.video, "mp4") : std::nullopt;
    if (!video) platform::fatal(std::string("Missing app resource: ") + page.video + ".mp4");
    return {platform::system::localized(page.titleKey),
            platform::system::localized("onboardingNextButton"),
            *video,
            index,
            count,
            page.screenName,
            page.sound};
}

DefaultOnboardingViewModel::DefaultOnboardingViewModel(const DefaultOnboardingInfo& info,
                                                       bool isMuted)
    : title(info.title),
      buttonTitle(info.buttonTitle),
      index(info.index),
      count(info.count),
      videoURL(info.videoURL),
      screenName(info.screenName),
      showAudioButton(info.showAudioButton),
      isOnboardingVideoMuted(isMuted) {}

// MARK: host

void OnboardingVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The host stays in the chain beneath the pages, so it can appear again; pages are built only
    // once per host.
    if (built_) return;  // shown once; a later appearance has nothing to build
    built_ = true;
    const auto& services = onboarding_->services();
    std::vector<std::shared_ptr<NextViewController>> pages;
    std::vector<DefaultOnboardingInfo> infos;
    for (int index = 0; index < DefaultOnboardingInfo::pageCount; ++index) {
        infos.push_back(
            DefaultOnboardingInfo::page(index, DefaultOnboardingInfo::pageCount, services));
    }
    // With no mute getter, every page starts muted.
    const bool muted = services.isVideoMuted ? services.isVideoMuted() : true;
    for (const auto& info : infos) {
        auto model = std::make_shared<DefaultOnboardingViewModel>(info, muted);
        pages.push_back(ViewController::create<DefaultOnboardingVC>(model, services));
    }
    onboarding_->setPages(pages);
    // The delegate is weak, so the pages do not keep the logic alive; the registry and this host
    // own it.
    for (const auto& page : pages) page->delegate = onboarding_;
    pages.front()->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    auto navigation = ViewController::create<DefaultNavigationController>(pages.front());
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    // The bar is hidden without animation, and the host presents the navigation controller without
    // animation too, so the first page shows at once.
    navigation->setNavigationBarHidden(true, false);
    present(navigation, false);
}

}  // namespace korvane
