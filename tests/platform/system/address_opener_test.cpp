// ctest-label: ui
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/dispatch/main_loop.h"
#include "platform/system/address_opener.h"
#include "platform/system/folder_opener.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_home.h"

using namespace platform::system;

TEST(AddressOpenerTest, OnlyAbsoluteWebAddressesAreOpened) {
    struct Case {
        const char* address;
        bool openable;
    };
    // Only http and https with a host pass; an empty host, other schemes, a leading dash, a space,
    // a newline or an empty address are refused.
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
        // A refused address never reaches the recorder: zero calls, against one for an accepted
        // one.
        EXPECT_EQ(opener.calls().calls().size(), c.openable ? 1u : 0u) << c.address;
    }
}

TEST(AddressOpenerTest, RecordsTheAddressItWouldOpen) {
    RecordingAddressOpener opener;
    ASSERT_TRUE(opener.open("https://example.org/privacy").ok());
    auto calls = opener.calls().calls();
    ASSERT_EQ(calls.size(), 1u);
    // The call is recorded under "opener.open", with the address as its detail.
    EXPECT_EQ(calls[0].name, "opener.open");
    EXPECT_EQ(calls[0].detail, "https://example.org/privacy");
}

TEST(AddressOpenerTest, TheDesktopOpenerRefusesWhatItMustNotRun) {
    XdgAddressOpener opener;
    // An option-like address and a file address fail on the desktop opener too.
    EXPECT_FALSE(opener.open("--version").ok());
    EXPECT_FALSE(opener.open("file:///tmp").ok());
}

// Both openers follow the desktop's opener to its end: how it ended reaches the caller on the
// main loop (a status other than 0 is a failure that says it); one that cannot start is a
// failure at once, and nothing follows.
TEST(AddressOpenerTest, TheDesktopOpenersEndReachesTheCallerOnTheMainLoop) {
    using Ended = std::function<void(platform::Result<void>)>;
    XdgAddressOpener address;
    XdgFolderOpener folder;
    // Both openers are wrapped to one signature so each case below runs against each of them.
    const std::function<platform::Result<void>(Ended)> openers[] = {
        [&](Ended ended) { return address.open("https://example.org/terms", std::move(ended)); },
        [&](Ended ended) {
            return folder.open(std::filesystem::temp_directory_path(), std::move(ended));
        },
    };
    struct Case {
        const char* name;
        std::optional<int> status;  // of the fake xdg-open; none: not installed
        const char* failure;        // none: it ended well
    };
    const Case cases[] = {
        {"opened", 0, nullptr},
        {"failed", 1, "xdg-open ended with status 1"},
        {"failed otherwise", 4, "xdg-open ended with status 4"},
        {"not installed", std::nullopt, "xdg-open could not start: No such file or directory"},
    };
    for (const auto& open : openers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A case with no status installs no fake, so xdg-open cannot start.
            korvane::test::FakeProgramOnPath xdgOpen("xdg-open", c.status);
            std::optional<platform::Result<void>> ended;
            auto started = open([&](platform::Result<void> result) { ended = result; });
            if (!c.status) {
                ASSERT_FALSE(started.ok());
                EXPECT_EQ(started.error().message, c.failure);
                // Draining the main loop after a failed start shows that no callback was queued
                // for it.
                platform::dispatch::main().drain();
                EXPECT_FALSE(ended.has_value());
                continue;
            }
            ASSERT_TRUE(started.ok()) << started.error().message;
            // The assertion fails if pumping stops before the callback has set ended.
            ASSERT_TRUE(korvane::test::pumpMainUntil([&] { return ended.has_value(); }));
            // Exit status 0 ends well; any other status arrives as a failure whose message names
            // it.
            ASSERT_EQ(ended->ok(), c.failure == nullptr);
            if (c.failure) {
                EXPECT_EQ(ended->error().message, c.failure);
            }
        }
    }
}
