#include "tests/support/startup_home.h"

#include "app/core/settings.h"
#include "platform/cloud/analytics_services.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_auth.h"
#include "platform/cloud/crash_reporting.h"
#include "platform/cloud/messaging.h"
#include "platform/cloud/remote_config.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/application.h"
#include "platform/system/audio_session.h"
#include "platform/system/device.h"
#include "platform/system/user_notifications.h"

namespace korvane::test {

void resetStandIns() {
    using namespace platform;
    cloud::CloudApp::shared().reset();
    cloud::CloudAuth::shared().reset();
    cloud::Messaging::shared().reset();
    cloud::RemoteConfig::shared().reset();
    cloud::CrashReporting::shared().recorder().clear();
    cloud::Analytics::shared().reset();
    cloud::Attribution::shared().reset();
    cloud::ProductAnalytics::shared().reset();
    system::Application::shared().reset();
    system::AudioSession::shared().recorder().clear();
    system::UserNotificationCenter::current().reset();
    system::Device::current().setIdentifierForVendorUnavailable(false);
}

StartupHome::StartupHome() {
    resetStandIns();
    Settings::reload();
    platform::cloud::Analytics::shared().setSink(analytics);
    platform::cloud::Attribution::shared().setSink(attribution);
    platform::cloud::ProductAnalytics::shared().setSink(productAnalytics);
    // The lambda copies the shared_ptr and holds its own reference. Titles therefore go into the
    // same vector the test reads from, for as long as the presenter is installed.
    auto shown = shownNotifications;
    platform::system::UserNotificationCenter::current().setPresenter(
        [shown](const platform::system::NotificationContent& content) {
            shown->push_back(content.title);
        });
}

StartupHome::~StartupHome() {
    platform::dispatch::main().drain();  // answers still on their way belong to this test
    resetStandIns();
}

}  // namespace korvane::test
