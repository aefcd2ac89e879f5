/*
 * Builds the row lists for the settings tab and the developer menu from injected services. Each
 * items() call makes new rows and reads the current switch states and token through the service
 * callbacks at that moment. The rows' closures write user defaults or call services later, when
 * they are used. The developer menu's actions capture a copy of the generator, so they keep
 * working after the list that built them is gone. The settings tab adds the row leading to the
 * developer menu only when the development-install check passes, and it builds that menu's
 * generator anew on each call.
 */
#include "app/engagement/settings_generators.h"

#include "app/core/palette.h"
#include "app/engagement/log_outbox.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/folder_opener.h"

namespace korvane {

using platform::storage::UserDefaults;

namespace {

// Strings that the two build-mode switches store in place of a bool.
constexpr const char* kDebugSwitchOn = "debug";
constexpr const char* kDebugSwitchOff = "prod";

platform::ui::TextAttributes rowTextColor(platform::Color color) {
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

}  // namespace

// MARK: developer menu

SwitchItem DebugGenerator::storedSwitch(std::string title, const char* key) const {
    // The closure keeps a pointer to the defaults store itself, not to this generator, so it stays
    // usable after the generator is destroyed for as long as that store exists.
    UserDefaults* defaults = &services_.defaults;
    return SwitchItem{std::move(title), defaults->boolValue(key),
                      [defaults, key](bool on) { (void)defaults->set(key, on); }};
}

std::vector<SettingsRow> DebugGenerator::switchItems() const {
    UserDefaults* defaults = &services_.defaults;
    // If the experiment check is unset, the switch shows off; if the setter is unset, the
    // completion is left empty, and the switch cell skips an empty completion.
    std::vector<SettingsRow> rows;
    // One switch per experiment; there is one, "test".
    rows.push_back(
        {SwitchItem{"test", services_.experimentIsActive && services_.experimentIsActive(),
                    services_.setExperimentActive}});
    rows.push_back({storedSwitch("Scan isDebug", debugEnableDefaultScanKey)});
    // The Firebase and QuboApi switches take their shown state from service callbacks, but they
    // write a "debug" or "prod" string under their keys rather than a bool.
    rows.push_back({SwitchItem{
        "Firebase isDebug", services_.firebaseDebugMode && services_.firebaseDebugMode(),
        [defaults](bool on) {
            (void)defaults->set(firebaseBuildModeKey, on ? kDebugSwitchOn : kDebugSwitchOff);
        }}});
    rows.push_back({SwitchItem{
        "QuboApi isDebug", services_.quboDebugMode && services_.quboDebugMode(),
        [defaults](bool on) {
            (void)defaults->set(quboApiBuildModeKey, on ? kDebugSwitchOn : kDebugSwitchOff);
            // The other host knows nothing of this device's account.
            (void)defaults->set(quboAlreadyRegisteredKey, false);
        }}});
    rows.push_back({storedSwitch("Enable avatar sharing", debugEnableAvatarSharingKey)});
    rows.push_back({storedSwitch("Enable avatar importing", debugEnableAvatarImportingKey)});
    return rows;
}

std::optional<SettingsRow> DebugGenerator::fcmTokenItem() const {
    // There is no row when the token callback is missing, when it returns nothing, or when the
    // token is empty.
    if (!services_.registrationToken) return std::nullopt;
    auto token = services_.registrationToken();
    if (!token || token->empty()) return std::nullopt;
    platform::ui::AttributedString text("Long tap to copy FCM", rowTextColor(Palette::white()));
    // The row shows fixed white text, and its copy text is the token itself.
    return SettingsRow{CopybleItem{std::move(text), *token}};
}

std::vector<SettingsRow> DebugGenerator::items() const {
    // Order: six switches, then the token row if there is one, then the four actions.
    auto rows = switchItems();
    if (auto token = fcmTokenItem()) rows.push_back(std::move(*token));
    auto self = *this;  // actions outlive this generator: they keep their own copy
    rows.push_back({ActionItem{"Show onboarding", [self] { self.showOnboarding(); }}});
    rows.push_back({ActionItem{"Show tutorial", [self] { self.showTutorial(); }}});
    rows.push_back({ActionItem{"Send logs", [self] { (void)self.sendLogs(); }}});
    rows.push_back({ActionItem{"Crash", [self] { self.crash(); }}});
    return rows;
}

void DebugGenerator::showOnboarding() const {
    (void)services_.defaults.set(alreadyPastOnboardingKey, false);
    // The flag is cleared first, so it is already stored when the app quits.
    if (services_.quitApp) services_.quitApp();
}

void DebugGenerator::showTutorial() const {
    (void)services_.defaults.set(alreadyShowTutorialKey, false);
}

std::optional<std::filesystem::path> DebugGenerator::sendLogs() const {
    // Each failure along the way returns none: no log-file callback, no file, an outbox that
    // cannot send, or a write that yields no message.
    if (!services_.logFile) return std::nullopt;
    auto logFile = services_.logFile();
    if (!logFile) return std::nullopt;
    LogOutbox outbox(services_.outbox);
    if (!outbox.canSendMail()) return std::nullopt;
    auto message = outbox.write(*logFile, services_.logsRecipient, services_.now());
    if (!message) return std::nullopt;
    // Without a folder opener, the message is still written and its path returned; nothing is
    // shown.
    if (services_.folderOpener) {
        auto told = [tell = services_.tell,
                     written = *message](const platform::Result<void>& shown) {
            // A successful open, or having no way to tell the person, ends here silently.
            if (shown || !tell) return;
            tell("Send logs",
                 "The logs are in " + written.string() +
                     ", but their folder could not be shown: " + shown.error().message + ".");
        };
        auto started = services_.folderOpener->open(outbox.folder(), told);
        // A failure to start opening the folder is reported through the same callback as a later
        // failure.
        if (!started) told(started);
    }
    // The path is returned even when showing the folder failed.
    return *message;
}

void DebugGenerator::crash() const {
    // A missing check and a false result both stop here, so Crash does nothing outside a
    // development install.
    if (!services_.isDevelopmentInstall || !services_.isDevelopmentInstall()) return;
    if (services_.crash) services_.crash();
}

// MARK: settings tab

std::vector<LinkToWebItem> ItemsGenerator::defaultLinkItems(const std::string& productSite) {
    // Only Terms of use and Privacy policy carry an analytics event; About has none.
    return {
        {"Terms of use", "http://" + productSite + "/terms",
         PeAnalytics::Event::terms_of_use_button_clicked},
        {"Privacy policy ", "http://" + productSite + "/policy",
         PeAnalytics::Event::privacy_button_clicked},
        {"About", "https://" + productSite + "/", std::nullopt},
    };
}

CopybleItem ItemsGenerator::supportItem(const std::string& supportEmail) {
    platform::ui::AttributedString text("Support: " + supportEmail, rowTextColor(Palette::white()));
    // 9 is the length of the "Support: " prefix. If the address is found, only it turns blue;
    // otherwise the whole text stays white.
    if (auto range = text.rangeOf(supportEmail, 9)) {
        text.addAttributes(rowTextColor(Palette::blue()), *range);
    }
    return CopybleItem{std::move(text), supportEmail};
}

std::vector<SettingsRow> ItemsGenerator::items() const {
    std::vector<SettingsRow> rows;
    for (const auto& link : linkItems_) rows.push_back({link});
    rows.push_back({supportItem(services_.supportEmail)});
    if (services_.isDevelopmentInstall && services_.isDevelopmentInstall() &&
        services_.makeDebugGenerator) {
        // The factory runs on every items() call, so each list gets its own developer-menu
        // generator.
        rows.push_back({SettingsItem{"Debug", services_.makeDebugGenerator()}});
    }
    return rows;
}

}  // namespace korvane
