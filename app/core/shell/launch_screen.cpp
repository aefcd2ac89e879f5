/*
 * Drives the launch screen's start-up. loadView gives a plain black view. viewDidLoad starts the
 * avatar services and passes an anonymous sign-in a weakly bound onSignedIn, which then runs the
 * catalogue and uploader steps through runService. Every service is an optional function in
 * services_, and an empty one is skipped. viewDidAppear chooses between the main tab bar and
 * onboarding from a stored flag, on each appearance.
 */
#include "app/core/shell/launch_screen.h"

#include "app/core/palette.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/view/view.h"

namespace korvane {

namespace ui = platform::ui;

void InitialVC::loadView() {
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(Palette::black());
    setView(view);
}

void InitialVC::viewDidLoad() {
    ViewController::viewDidLoad();
    platform::dispatch::assertMainThread();
    if (services_.startAvatarAvailableModels) services_.startAvatarAvailableModels();
    if (services_.startSelectedAvatarModel) services_.startSelectedAvatarModel();
    // Without a sign-in service nothing here schedules onSignedIn, so the catalogue and uploader
    // steps are not started from this screen.
    if (!services_.signInAnonymously) return;
    services_.signInAnonymously(platform::bindWeak(this, &InitialVC::onSignedIn));
}

void InitialVC::onSignedIn() {
    platform::dispatch::assertMainThread();
    // Each step runs only while the screen exists; a step may be the one that ends it.
    const auto step = platform::bindWeak(this, &InitialVC::runService);
    step(&Services::clearCatalogueListeners);
    step(&Services::startCatalogueListeners);
    step(&Services::startAvatarUploader);
}

void InitialVC::runService(const std::function<void()> Services::*member) {
    // Calls through a pointer to a Services member, so one weakly bound step serves all three
    // fields; an empty function is skipped.
    if (services_.*member) (services_.*member)();
}

void InitialVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (services_.defaults.boolValue(alreadyPastOnboardingKey)) {
        if (services_.presentMainTabBar) services_.presentMainTabBar(*this);
        return;
    }
    if (!services_.makeOnboarding) return;
    auto onboarding = services_.makeOnboarding();
    onboarding->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    present(onboarding, false);
}

}  // namespace korvane
