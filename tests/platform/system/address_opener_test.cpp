// ctest-label: ui
#include <gtest/gtest.h>

#include "platform/system/address_opener.h"

using namespace platform::system;

TEST(AddressOpenerTest, OnlyAbsoluteWebAddressesAreOpened) {
    struct Case {
        const char* address;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.org/terms", true},
        {"http://example.org", true},
        {"https://", false},
        {"https:///path", false},
        {"file:///etc/passwd", false},
        {"--help", false},
        {"-https://example.org", false},
        {"javascript:alert(1)", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableAddress(c.address), c.openable) << c.address;
        RecordingAddressOpener opener;
        EXPECT_EQ(opener.open(c.address).ok(), c.openable) << c.address;
        EXPECT_EQ(opener.calls().calls().size(), c.openable ? 1u : 0u) << c.address;
    }
}

TEST(AddressOpenerTest, RecordsTheAddressItWouldOpen) {
    RecordingAddressOpener opener;
    ASSERT_TRUE(opener.open("https://example.org/privacy").ok());
    auto calls = opener.calls().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "opener.open");
    EXPECT_EQ(calls[0].detail, "https://example.org/privacy");
}

TEST(AddressOpenerTest, TheDesktopOpenerRefusesWhatItMustNotRun) {
    XdgAddressOpener opener;
    EXPECT_FALSE(opener.open("--version").ok());
    EXPECT_FALSE(opener.open("file:///tmp").ok());
}
