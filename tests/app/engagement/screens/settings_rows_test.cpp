// ctest-label: shell
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/core/palette.h"
#include "app/engagement/log_outbox.h"
#include "app/engagement/remote_notification.h"
#include "app/engagement/settings_generators.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/folder_opener.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using platform::storage::UserDefaults;
namespace fs = std::filesystem;

namespace {

// Builds attributes that set only the foreground colour, for colouring a range of an attributed
// string.
platform::ui::TextAttributes textColor(platform::Color color) {
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

// Rows are compared by the titles the user reads, in order.
std::vector<std::string> titles(const std::vector<SettingsRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.displayTitle());
    return result;
}

// at() throws past the end and std::get throws when the row is not a switch, so a wrong index
// fails the test.
const SwitchItem& switchAt(const std::vector<SettingsRow>& rows, size_t index) {
    return std::get<SwitchItem>(rows.at(index).type);
}

// Supplies DebugGenerator with closures over fields a test changes between builds: experiment
// flag, token, log file and development flag. quits and crashes count the two actions.
class DeveloperMenuTest : public ::testing::Test {
  protected:
    DebugGenerator::Services services() {
        DebugGenerator::Services s{.defaults = UserDefaults::standard()};
        s.experimentIsActive = [this] { return experimentActive; };
        s.setExperimentActive = [this](bool on) { experimentActive = on; };
        // Both debug-mode closures read their key each time they run, so a value a switch writes
        // shows on the next build.
        s.firebaseDebugMode = [] {
            return UserDefaults::standard().text("firebaseBuildMode") == "debug";
        };
        s.quboDebugMode = [] {
            return UserDefaults::standard().text("quboApiBuildMode") == "debug";
        };
        s.registrationToken = [this] { return token; };
        // quitSawFlag records the onboarding flag at the moment of quitting, so a test can tell
        // whether it was written before the quit.
        s.quitApp = [this] {
            quitSawFlag = UserDefaults::standard().boolean("alreradyPastOnboarding");
            ++quits;
        };
        s.logFile = [this]() -> std::optional<fs::path> { return logFile; };
        // The outbox lies under the temporary home, and the recording opener notes which folder
        // would be shown without opening anything.
        s.outbox = home.root() / "data" / "outbox";
        s.logsRecipient = "developers@korvane.app";
        s.folderOpener = opener;
        // The clock is fixed at 1,800,000,000 seconds after the epoch, so the message date is
        // predictable and two sends fall in the same second.
        s.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
        };
        s.isDevelopmentInstall = [this] { return development; };
        s.crash = [this] { ++crashes; };
        return s;
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    test::TempHome home;
    bool experimentActive = false;
    std::optional<std::string> token;
    std::optional<fs::path> logFile;
    bool development = true;
    int quits = 0;
    int crashes = 0;
    std::optional<bool> quitSawFlag;
    std::shared_ptr<platform::system::RecordingFolderOpener> opener =
        std::make_shared<platform::system::RecordingFolderOpener>();
};

}  // namespace

// MARK: rows

TEST(SettingsRowsTest, RecordsHashAndCompareOverTheirOwnFields) {
    using platform::ui::AttributedString;
    // coloured differs from plain only in the colour over range {9, 5}, the five characters from
    // index 9.
    const auto blue = platform::Color::fromRGBA8(0x0a, 0x84, 0xff);
    AttributedString plain("Support: a@b.c");
    AttributedString coloured("Support: a@b.c");
    coloured.addAttributes(textColor(blue), {9, 5});
    struct Case {
        const char* what;
        SettingsRowType a;
        SettingsRowType b;
        bool equal;
    };
    const auto terms = PeAnalytics::Event::terms_of_use_button_clicked;
    // Equality covers titles, addresses, events, switch state, attributed text and copy text, but
    // not closures or generators: rows differing only in their action are equal, as are lists with
    // a null and a non-null generator.
    const Case cases[] = {
        {"links, all fields alike", LinkToWebItem{"About", "https://x/", {}},
         LinkToWebItem{"About", "https://x/", {}}, true},
        {"links, other address", LinkToWebItem{"About", "https://x/", {}},
         LinkToWebItem{"About", "https://y/", {}}, false},
        {"links, other event", LinkToWebItem{"Terms", "http://x/terms", terms},
         LinkToWebItem{"Terms", "http://x/terms", {}}, false},
        {"switches, other action", SwitchItem{"Scan", true, [](bool) {}},
         SwitchItem{"Scan", true, {}}, true},
        {"switches, other state", SwitchItem{"Scan", true, {}}, SwitchItem{"Scan", false, {}},
         false},
        {"copy rows, other attributes", CopybleItem{plain, "a@b.c"}, CopybleItem{coloured, "a@b.c"},
         false},
        {"copy rows, other copy text", CopybleItem{plain, "a@b.c"}, CopybleItem{plain, "x@b.c"},
         false},
        {"lists, other generator", SettingsItem{"Debug", nullptr},
         SettingsItem{"Debug", std::make_shared<ItemsGenerator>(std::vector<LinkToWebItem>{},
                                                                ItemsGenerator::Services{})},
         true},
        {"actions, other action", ActionItem{"Crash", [] {}}, ActionItem{"Crash", {}}, true},
        {"actions, other title", ActionItem{"Crash", {}}, ActionItem{"Show tutorial", {}}, false},
        {"kinds differ, same title", ActionItem{"Debug", {}}, SettingsItem{"Debug", nullptr},
         false},
    };
    // Only equal pairs must hash alike; unequal pairs may collide, so their hashes are not
    // compared.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        if (c.equal) {
            EXPECT_EQ(hashValue(c.a), hashValue(c.b)) << c.what;
        }
    }
    // The kind takes part in the hash: the same title hashes apart as two kinds.
    EXPECT_NE(hashValue(ActionItem{"Debug", {}}), hashValue(SettingsItem{"Debug", nullptr}));
}

TEST(SettingsRowsTest, EveryBuildMakesNewRowsThatHashByTheirIdentifier) {
    // Each row built from content gets an identifier of its own, so two rows with the same content
    // are unequal and hash apart; a copy keeps the identifier and equals the original.
    SettingsRow one{ActionItem{"Crash", {}}};
    SettingsRow two{ActionItem{"Crash", {}}};
    EXPECT_FALSE(one == two);
    EXPECT_NE(one.hashValue(), two.hashValue());
    SettingsRow same = one;
    EXPECT_TRUE(same == one);
    EXPECT_EQ(same.hashValue(), one.hashValue());
    // Same identifier, other content: not the same row, though they hash alike.
    SettingsRow changed{ActionItem{"Send logs", {}}, one.identifier};
    EXPECT_FALSE(changed == one);
    EXPECT_EQ(changed.hashValue(), one.hashValue());
}

// MARK: settings tab

TEST(SettingsListTest, AStoreInstallShowsThreeLinksAndSupportAndATestInstallAddsDebug) {
    // development is flipped between builds, and debugBuilt counts makeDebugGenerator calls,
    // showing that a store build makes no debug menu.
    bool development = false;
    int debugBuilt = 0;
    ItemsGenerator::Services services;
    services.isDevelopmentInstall = [&] { return development; };
    services.supportEmail = "support@korvane.app";
    services.makeDebugGenerator = [&]() -> std::shared_ptr<const SettingsItemGenerator> {
        ++debugBuilt;
        return std::make_shared<ItemsGenerator>(std::vector<LinkToWebItem>{},
                                                ItemsGenerator::Services{});
    };
    ItemsGenerator generator(ItemsGenerator::defaultLinkItems("korvane.app"), services);

    auto store = generator.items();
    // "Privacy policy " is compared with its trailing space, as the generator gives it.
    EXPECT_EQ(titles(store), (std::vector<std::string>{"Terms of use", "Privacy policy ", "About",
                                                       "Support: support@korvane.app"}));
    EXPECT_EQ(debugBuilt, 0);

    const auto& terms = std::get<LinkToWebItem>(store[0].type);
    const auto& policy = std::get<LinkToWebItem>(store[1].type);
    const auto& about = std::get<LinkToWebItem>(store[2].type);
    EXPECT_EQ(terms.url, "http://korvane.app/terms");
    EXPECT_EQ(terms.event, PeAnalytics::Event::terms_of_use_button_clicked);
    EXPECT_EQ(policy.url, "http://korvane.app/policy");
    EXPECT_EQ(policy.event, PeAnalytics::Event::privacy_button_clicked);
    EXPECT_EQ(about.url, "https://korvane.app/");
    EXPECT_EQ(about.event, std::nullopt);

    // The support row shows its title in two runs, the second starting at index 9, just after
    // "Support: ", in the palette blue; its copy text is the bare address.
    const auto& support = std::get<CopybleItem>(store[3].type);
    EXPECT_EQ(support.copybleText, "support@korvane.app");
    ASSERT_EQ(support.text.runs().size(), 2u);
    EXPECT_EQ(support.text.runs()[1].range.location, 9u);
    EXPECT_EQ(support.text.runs()[1].attributes.foregroundColor, Palette::blue());

    // With development on, the next build appends a Debug list that has a generator, making five
    // rows.
    development = true;
    auto test = generator.items();
    EXPECT_EQ(titles(test).back(), "Debug");
    EXPECT_EQ(test.size(), 5u);
    EXPECT_NE(std::get<SettingsItem>(test.back().type).generator, nullptr);
    // A second build shares no row with the first.
    EXPECT_FALSE(generator.items().front() == test.front());
}

// MARK: developer menu

TEST_F(DeveloperMenuTest, WithoutATokenTheMenuIsSixSwitchesAndFourActions) {
    // Without a token there are six switches (rows 0 to 5) and four actions (rows 6 to 9). A token
    // inserts the copy row at index 6, moving the actions to 7 to 10, for 11 rows.
    DebugGenerator menu(services());
    EXPECT_EQ(
        titles(menu.items()),
        (std::vector<std::string>{"test", "Scan isDebug", "Firebase isDebug", "QuboApi isDebug",
                                  "Enable avatar sharing", "Enable avatar importing",
                                  "Show onboarding", "Show tutorial", "Send logs", "Crash"}));
    token = "fcm-token-0123456789";
    auto rows = menu.items();
    ASSERT_EQ(rows.size(), 11u);
    const auto& copy = std::get<CopybleItem>(rows[6].type);
    EXPECT_EQ(copy.text.string(), "Long tap to copy FCM");
    EXPECT_EQ(copy.copybleText, "fcm-token-0123456789");
}

TEST_F(DeveloperMenuTest, EverySwitchWritesItsValueAndTheNextBuildShowsIt) {
    DebugGenerator menu(services());
    struct Case {
        size_t row;
        const char* key;
        nlohmann::json on;
        nlohmann::json off;
    };
    // Each case names a switch row, the key it writes and the stored values for on and off: the
    // flag switches write booleans and the two mode switches write "debug" or "prod".
    const Case cases[] = {
        {1, "debugEnableDefaultScan", true, false},
        {2, "firebaseBuildMode", "debug", "prod"},
        {3, "quboApiBuildMode", "debug", "prod"},
        {4, "debugEnableAvatarSharing", true, false},
        {5, "debugEnableAvatarImporting", true, false},
    };
    // Reads the key as a boolean first, then as text, else null, so one comparison covers both
    // kinds of value.
    auto stored = [&](const char* key) -> nlohmann::json {
        if (auto flag = defaults().boolean(key)) return *flag;
        if (auto text = defaults().text(key)) return *text;
        return nullptr;
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(switchAt(menu.items(), c.row).isSwitchOn) << c.key;
        // The partner flag is set before each case, so the check at the end shows whether that
        // switch cleared it; only row 3 is expected to.
        ASSERT_TRUE(defaults().set("quboAlreadyRegistered", true).ok());
        // items() is called afresh for each step, so every completion runs on a new row and the
        // following build must show the stored value.
        switchAt(menu.items(), c.row).completion(true);
        EXPECT_EQ(stored(c.key), c.on) << c.key;
        EXPECT_TRUE(switchAt(menu.items(), c.row).isSwitchOn) << c.key;
        switchAt(menu.items(), c.row).completion(false);
        EXPECT_EQ(stored(c.key), c.off) << c.key;
        EXPECT_FALSE(switchAt(menu.items(), c.row).isSwitchOn) << c.key;
        // Only the partner host switch forgets the partner account, in both directions.
        EXPECT_EQ(defaults().boolValue("quboAlreadyRegistered"), c.row != 3) << c.key;
    }
    // Row 0 writes through the setExperimentActive closure rather than the defaults.
    switchAt(menu.items(), 0).completion(true);
    EXPECT_TRUE(experimentActive);
    EXPECT_TRUE(switchAt(menu.items(), 0).isSwitchOn);
}

TEST_F(DeveloperMenuTest, ShowOnboardingStoresTheFlagBeforeQuittingAndShowTutorialOnlyStores) {
    // Show tutorial clears its flag without quitting; Show onboarding quits once, and quitSawFlag
    // being false shows its flag was cleared before the quit.
    ASSERT_TRUE(defaults().set("alreradyPastOnboarding", true).ok());
    ASSERT_TRUE(defaults().set("alreadyShowTutorial", true).ok());
    DebugGenerator menu(services());
    auto rows = menu.items();
    std::get<ActionItem>(rows[7].type).completion();  // Show tutorial
    EXPECT_EQ(defaults().boolean("alreadyShowTutorial"), false);
    EXPECT_EQ(quits, 0);
    std::get<ActionItem>(rows[6].type).completion();  // Show onboarding
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(quitSawFlag, false);
}

TEST_F(DeveloperMenuTest, CrashRunsOnlyOnADevelopmentInstall) {
    DebugGenerator menu(services());
    // development is changed after the menu is built, so crash() reads the install kind when it
    // runs, not when the menu is made.
    development = false;
    menu.crash();
    EXPECT_EQ(crashes, 0);
    development = true;
    menu.crash();
    EXPECT_EQ(crashes, 1);
}

TEST_F(DeveloperMenuTest, SendLogsNeedsALogFileAndAWritableOutbox) {
    DebugGenerator menu(services());
    // Without a log file, sendLogs returns nothing.
    EXPECT_EQ(menu.sendLogs(), std::nullopt);  // no log file
    logFile = home.root() / "korvane.log";
    ASSERT_TRUE(platform::storage::writeAtomically(*logFile, std::string("line\n")).ok());

    // An outbox that is a file cannot take messages: nothing is written or shown.
    auto blocked = services();
    // A regular file at the outbox path makes canSendMail false; sendLogs then returns nothing and
    // the opener is never called.
    blocked.outbox = home.root() / "not-a-folder";
    ASSERT_TRUE(platform::storage::writeAtomically(blocked.outbox, std::string("x")).ok());
    EXPECT_FALSE(LogOutbox(blocked.outbox).canSendMail());
    EXPECT_EQ(DebugGenerator(blocked).sendLogs(), std::nullopt);
    EXPECT_TRUE(opener->calls().calls().empty());

    // On success the message lies in the outbox and the outbox folder is shown exactly once.
    auto message = menu.sendLogs();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->parent_path(), home.root() / "data" / "outbox");
    auto shown = opener->calls().calls();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].detail, (home.root() / "data" / "outbox").string());
    // A second message in the same second gets a name of its own.
    auto second = menu.sendLogs();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *message);
}

// The outbox is shown through the desktop's opener (a stand-in for xdg-open on PATH); when it
// fails, the person is told where the message is and why the folder did not show.
TEST_F(DeveloperMenuTest, SendLogsTellsWhenTheOutboxCannotBeShown) {
    // A log file is written so that sendLogs gets as far as showing the folder.
    logFile = home.root() / "korvane.log";
    ASSERT_TRUE(platform::storage::writeAtomically(*logFile, std::string("line\n")).ok());
    struct Case {
        const char* name;
        std::optional<int> status;  // of xdg-open; none: not installed
        const char* told;           // none: nothing is told
    };
    // Exit status 0 tells nothing; status 1 and a missing program each tell one line titled "Send
    // logs" with the message path and the reason.
    const Case cases[] = {
        {"shown", 0, nullptr},
        {"xdg-open failed", 1,
         "but their folder could not be shown: xdg-open ended with status 1."},
        {"no xdg-open", std::nullopt,
         "but their folder could not be shown: xdg-open could not start: No such file or "
         "directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::test::FakeProgramOnPath xdgOpen("xdg-open", c.status);
        std::vector<std::string> told;
        int ended = 0;
        // The real opener, followed to its end.
        class Followed : public platform::system::FolderOpener {
          public:
            explicit Followed(int& ended) : ended_(ended) {}
            platform::Result<void> open(const fs::path& folder, Ended then = {}) override {
                // The count is raised before the caller's completion runs, and only a non-empty
                // completion is called.
                return real_.open(folder, [this, then](platform::Result<void> result) {
                    ++ended_;
                    if (then) then(result);
                });
            }

          private:
            platform::system::XdgFolderOpener real_;
            int& ended_;
        };
        auto s = services();
        s.folderOpener = std::make_shared<Followed>(ended);
        s.tell = [&told](const std::string& title, const std::string& message) {
            told.push_back(title + ": " + message);
        };
        auto message = DebugGenerator(s).sendLogs();
        ASSERT_TRUE(message.has_value());
        // Only when a program exists is there a run to wait for; with no program the test just
        // drains the main loop.
        if (c.status) {
            ASSERT_TRUE(test::pumpMainUntil([&] { return ended == 1; }));
        }
        // The notice of a failure may be queued on the main loop after the completion, so the loop
        // is drained before told is read.
        platform::dispatch::main().drain();
        if (!c.told) {
            // The streamed message is built only when the expectation fails, that is when told is
            // not empty, so front() has an element.
            EXPECT_TRUE(told.empty()) << told.front();
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        // rfind at position 0 returns 0 only when the line starts with the given prefix.
        EXPECT_EQ(told[0].rfind("Send logs: The logs are in " + message->string() + ", ", 0), 0u)
            << told[0];
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    }
}

// The message is read back by Python's email module, as a mail program would.
TEST_F(DeveloperMenuTest, TheOutboxMessageParsesWithTheLogAttached) {
    logFile = home.root() / "korvane.log";
    std::string log;
    // 200 lines with non-ASCII characters check that the attachment decodes back to the same UTF-8
    // text.
    for (int i = 0; i < 200; ++i) log += "[info] entry " + std::to_string(i) + " — ünïcode\n";
    ASSERT_TRUE(platform::storage::writeAtomically(*logFile, log).ok());
    auto message = DebugGenerator(services()).sendLogs();
    ASSERT_TRUE(message.has_value());

    const fs::path script = home.root() / "parse.py";
    const fs::path out = home.root() / "parsed.txt";
    // The script parses the message with the modern policy, asserts exactly one attachment, and
    // writes To, Date, the attachment's content type and file name, then its decoded content.
    std::ofstream(script) << R"(import email, email.policy, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
parts = list(msg.iter_attachments())
assert len(parts) == 1, parts
part = parts[0]
out = open(sys.argv[2], 'w', encoding='utf-8')
out.write(msg['To'] + '\n' + msg['Date'] + '\n' + part.get_content_type() + '\n' + part.get_filename() + '\n')
out.write(part.get_payload(decode=True).decode('utf-8'))
)";
    // The paths are single-quoted for the shell.
    const std::string command =
        "python3 '" + script.string() + "' '" + message->string() + "' '" + out.string() + "'";
    // A failed assert in the script or a missing interpreter gives a non-zero status.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto parsed = platform::storage::readText(out);
    ASSERT_TRUE(parsed.ok());
    // Expected head: recipient, the date from the fixed clock in UTC, plain text type and the file
    // name "Attach".
    const std::string expectedHead =
        "developers@korvane.app\nFri, 15 Jan 2027 08:00:00 +0000\n"
        "text/plain\nAttach\n";
    EXPECT_EQ(parsed->substr(0, expectedHead.size()), expectedHead);
    EXPECT_EQ(parsed->substr(expectedHead.size()), log);
}

// The console (and so the log the developer menu sends) shows only a prefix of the push
// registration token; the whole token stays for the menu's copy row.
TEST(RegistrationTokenTest, TheConsoleShowsOnlyAShortPrefix) {
    const std::string token = "dQw4w9WgXcQ:APA91bHun4MxP5egoKMwt2KZFBaFUH-1RYqx";
    // The console shows the first six characters and an ellipsis; a three-character token shows
    // only the ellipsis, and no token shows "(none)".
    EXPECT_EQ(RemoteNotification::redactedToken(token), "dQw4w9…");
    EXPECT_EQ(RemoteNotification::redactedToken(std::string("abc")), "…");
    EXPECT_EQ(RemoteNotification::redactedToken(std::nullopt), "(none)");

    std::optional<std::string> posted;
    auto observer = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        RemoteNotification::tokenNotificationName,
        [&](const platform::dispatch::Notification& notice) {
            posted = std::any_cast<std::string>(notice.userInfo.at("token"));
        });
    testing::internal::CaptureStdout();
    RemoteNotification::shared()->messagingDidReceiveRegistrationToken(token);
    const std::string console = testing::internal::GetCapturedStdout();
    // substr(6) is everything after the six shown characters; none of it may reach the console.
    EXPECT_EQ(console.find(token.substr(6)), std::string::npos) << console;
    EXPECT_NE(console.find("dQw4w9…"), std::string::npos) << console;
    // The main loop is pumped until the observer has the token, in case delivery goes through the
    // loop.
    test::pumpMainUntil([&] { return posted.has_value(); });
    // The notification carries the whole token, not the shortened one.
    EXPECT_EQ(posted, token);
}
