// ctest-label: foundation
#include "platform/base/fatal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

TEST(FatalDeathTest, PrintsTheMessageAsOneLineAndAborts) {
    EXPECT_EXIT(platform::fatal("Missing app resource: settings.json"),
                testing::KilledBySignal(SIGABRT), "^Missing app resource: settings\\.json\n$");
    // The message is printed as given: no format directives are read from it.
    const std::string withPercent = "Cannot use the app folder /tmp/100%s: denied";
    EXPECT_EXIT(platform::fatal(withPercent), testing::KilledBySignal(SIGABRT),
                "^Cannot use the app folder /tmp/100%s: denied\n$");
}
