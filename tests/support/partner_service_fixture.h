#pragma once
// PartnerTestEnvironment: what a partner-client test needs: a fresh app home, the partner
// stand-in with the settings pointing at it, a fixed device identity, a fresh object store,
// service registry and uploader, and a recording analytics sink. The identity's e-mail and password
// are those the app derives.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/provider.h"
#include "tests/support/partner_service.h"
#include "tests/support/temp_home.h"

namespace korvane::test {

struct RecordedEvent {
    std::string name;
    nlohmann::json properties;
};

class PartnerTestEnvironment {
  public:
    static constexpr const char* vendorId = "5A1C0F2E-7B3D-4E9A-8C21-0D6F4B2A9E17";
    static constexpr const char* cloudUserId = "cloud-user-42";

    PartnerTestEnvironment();
    ~PartnerTestEnvironment();

    TempHome home;
    PartnerService service;

    std::shared_ptr<platform::net::Provider> provider() const;
    std::string email() const;
    std::string password() const;
    std::vector<RecordedEvent> events() const;

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

}  // namespace korvane::test
