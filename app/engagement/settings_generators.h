#pragma once
// The two lists the settings screen shows.
//
// ItemsGenerator — the settings tab: its link rows in order, then the support row, then, on a
// development install only, the "Debug" row that opens the developer menu. The development
// install is the one switch `isDevelopmentInstall` (the bundle's store receipt, from the
// setting /bundle/appStoreReceipt, names a sandbox receipt).
//
// DebugGenerator — the developer menu: six switches over stored developer values (the
// experiment cohort, "debugEnableDefaultScan", "firebaseBuildMode", "quboApiBuildMode" with
// "quboAlreadyRegistered", "debugEnableAvatarSharing", "debugEnableAvatarImporting"), the
// registration-token copy row when a token exists, then "Show onboarding", "Show tutorial",
// "Send logs" and "Crash". Every switch reads its value at the moment items() is called and
// writes the standard user defaults on change; the list holds no state of its own.
//
// Both take their services as arguments. Main loop only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engagement/settings_items.h"

namespace platform::storage {
class UserDefaults;
}
namespace platform::system {
class FolderOpener;
}

namespace korvane {

class DebugGenerator : public SettingsItemGenerator {
  public:
    static constexpr const char* debugEnableDefaultScanKey = "debugEnableDefaultScan";
    static constexpr const char* firebaseBuildModeKey = "firebaseBuildMode";
    static constexpr const char* quboApiBuildModeKey = "quboApiBuildMode";
    static constexpr const char* quboAlreadyRegisteredKey = "quboAlreadyRegistered";
    static constexpr const char* debugEnableAvatarSharingKey = "debugEnableAvatarSharing";
    static constexpr const char* debugEnableAvatarImportingKey = "debugEnableAvatarImporting";
    static constexpr const char* alreadyPastOnboardingKey = "alreradyPastOnboarding";
    static constexpr const char* alreadyShowTutorialKey = "alreadyShowTutorial";

    struct Services {
        platform::storage::UserDefaults& defaults;
        // The experiment switch: whether the stored cohort counts as active now, and the setter.
        std::function<bool()> experimentIsActive{};
        std::function<void(bool)> setExperimentActive{};
        std::function<bool()> firebaseDebugMode{};
        std::function<bool()> quboDebugMode{};
        // The push registration token, when the messaging service has one.
        std::function<std::optional<std::string>()> registrationToken{};
        // "Show onboarding": ends the app cleanly (after the flag is stored).
        std::function<void()> quitApp{};
        // "Send logs": where the log file is, where messages go and who gets them; and how
        // the person is told that the outbox could not be shown (title, message).
        std::function<std::optional<std::filesystem::path>()> logFile{};
        std::filesystem::path outbox{};
        std::string logsRecipient{};
        std::shared_ptr<platform::system::FolderOpener> folderOpener{};
        std::function<void(const std::string& title, const std::string& message)> tell{};
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
        // "Crash" aborts only on a development install.
        std::function<bool()> isDevelopmentInstall{};
        std::function<void()> crash{};
    };

    explicit DebugGenerator(Services services) : services_(std::move(services)) {}

    std::vector<SettingsRow> items() const override;
    std::vector<SettingsRow> switchItems() const;
    std::optional<SettingsRow> fcmTokenItem() const;

    void showOnboarding() const;
    void showTutorial() const;
    // Writes the message into the outbox and shows the outbox; the message's path, or none
    // when there is no log file or the outbox cannot take it. An outbox the desktop fails to
    // show is told (later, on the main loop), with where the message is.
    std::optional<std::filesystem::path> sendLogs() const;
    void crash() const;

  private:
    SwitchItem storedSwitch(std::string title, const char* key) const;

    Services services_;
};

class ItemsGenerator : public SettingsItemGenerator {
  public:
    struct Services {
        std::function<bool()> isDevelopmentInstall;
        std::string supportEmail;
        // The developer menu's rows; asked for only on a development install.
        std::function<std::shared_ptr<const SettingsItemGenerator>()> makeDebugGenerator;
    };

    ItemsGenerator(std::vector<LinkToWebItem> linkItems, Services services)
        : linkItems_(std::move(linkItems)), services_(std::move(services)) {}

    // "Terms of use" (http://<site>/terms), "Privacy policy " (http://<site>/policy), "About"
    // (https://<site>/). The two plain-http addresses are the product's published ones.
    static std::vector<LinkToWebItem> defaultLinkItems(const std::string& productSite);
    // "Support: <address>", all white with the address in "blue"; copies the bare address.
    static CopybleItem supportItem(const std::string& supportEmail);

    const std::vector<LinkToWebItem>& linkItems() const { return linkItems_; }
    std::vector<SettingsRow> items() const override;

  private:
    std::vector<LinkToWebItem> linkItems_;
    Services services_;
};

}  // namespace korvane
