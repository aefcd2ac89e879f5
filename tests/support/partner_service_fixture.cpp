#include "tests/support/partner_service_fixture.h"

#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/settings.h"
#include "app/qubo/qubo_analytics.h"
#include "app/qubo/qubo_clock.h"
#include "app/qubo/qubo_user.h"
#include "platform/system/user_notifications.h"

namespace korvane::test {

PartnerTestEnvironment::PartnerTestEnvironment() {
    Settings::shared().merge(service.settingsPatch());
    QuboUser::shared().setSources({[] { return std::optional<std::string>(vendorId); },
                                   [] { return std::optional<std::string>(cloudUserId); }});
    resetPersistentContainer();
    ServiceLocator::resetSharedForTesting();
    platform::system::UserNotificationCenter::current().reset();
    // The sink captures this, so it must be cleared in the destructor.
    setQuboEventSink([this](const std::string& name, const nlohmann::json& properties) {
        std::lock_guard lock(mutex_);
        events_.push_back({name, properties});
    });
}

PartnerTestEnvironment::~PartnerTestEnvironment() {
    // Cleared first, so no event reaches the lambda after this object's members are gone.
    setQuboEventSink(nullptr);
    setQuboClock(nullptr);
}

std::shared_ptr<platform::net::Provider> PartnerTestEnvironment::provider() const {
    return ServiceLocator::shared().quboProvider();
}

// Dereferences the username without a check, so a username must be set by then.
std::string PartnerTestEnvironment::email() const {
    return QuboUser::email(*QuboUser::shared().username());
}
std::string PartnerTestEnvironment::password() const {
    return *QuboUser::shared().password();
}

std::vector<RecordedEvent> PartnerTestEnvironment::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace korvane::test
