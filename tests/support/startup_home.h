#pragma once
// StartupHome: a TempHome in which the outside-service stand-ins start afresh, as in a new
// launch: their recorders are empty, the three analytics services write to memory sinks,
// the notification centre forgets its requests and shows nothing on the desktop.

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/analytics_sink.h"
#include "tests/support/temp_home.h"

namespace korvane::test {

class StartupHome : public TempHome {
  public:
    StartupHome();
    ~StartupHome();

    std::shared_ptr<platform::cloud::MemorySink> analytics =
        std::make_shared<platform::cloud::MemorySink>();
    std::shared_ptr<platform::cloud::MemorySink> attribution =
        std::make_shared<platform::cloud::MemorySink>();
    std::shared_ptr<platform::cloud::MemorySink> productAnalytics =
        std::make_shared<platform::cloud::MemorySink>();
    // Titles of notifications shown outside the app.
    std::shared_ptr<std::vector<std::string>> shownNotifications =
        std::make_shared<std::vector<std::string>>();
};

// Puts every stand-in back to its state at process start (recorders emptied too).
void resetStandIns();

}  // namespace korvane::test
