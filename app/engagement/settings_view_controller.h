#pragma once
// SettingsViewController: shows any list of settings rows (SettingsItemGenerator) — the
// settings tab with ItemsGenerator, the developer menu with DebugGenerator — as 60-point rows
// on "black", with the version line and the partner's credit line below the list.
//
// Rows by kind: a link or a nested list shows its title and an arrow; a switch its title and
// a switch; a copy row its text, whose long press offers "Copy" of the bare value; an action a
// "blue" button. Selecting a link logs its event (when it has one) and opens its page through
// the navigator's web screen; selecting a nested list pushes a new settings screen titled as
// the row. Switches and actions handle their own controls: a switch runs its row's completion
// on touch-up-inside and then the whole list is built again from the generator, so a switch
// showing stored state shows the new value.
//
// On every appearance the screen writes the localized "settingsTitle" into the tab bar's
// title view (inside the main tab bar) and the navigation items, and logs settings_viewed
// with screen_name "SettingsViewController".
//
// Version line: "Version: <short>(<build>)", plus " debug" on a development install; white at
// 0.32. Credit line: "Powered by quBo" with "quBo" in "blue"; a tap opens the partner's site
// through the desktop opener.
//
// Main loop only. Make it with ViewController::create<SettingsViewController>(services).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/analytics_view_controller.h"
#include "app/engagement/settings_items.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class Label;
class Pasteboard;
class StackView;
class View;
}  // namespace platform::ui
namespace platform::system {
class AddressOpener;
}

namespace korvane {

class SettingsViewController : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    static constexpr double rowHeight = 60;

    struct Services {
        std::shared_ptr<const SettingsItemGenerator> generator;
        // Opens a web page from this screen (the navigator's openWeb).
        std::function<void(platform::ui::ViewController& from, const std::string& address)> openWeb;
        std::shared_ptr<platform::system::AddressOpener> addressOpener;
        std::string partnerSite;
        std::shared_ptr<platform::ui::Pasteboard> pasteboard;
        std::string shortVersion;
        std::string buildVersion;
        bool isDevelopmentInstall = false;

        // The app's services around `generator`.
        static Services fromApp(std::shared_ptr<const SettingsItemGenerator> generator);
    };

    explicit SettingsViewController(Services services);
    ~SettingsViewController() override;

    std::string screenName() const override { return "SettingsViewController"; }

    // Builds the rows from the generator and shows them.
    void applySnapshot(bool animated);
    const std::vector<SettingsRow>& currentSnapshot() const { return rows_; }
    // The row views, in order (empty before the view loads).
    const std::vector<std::shared_ptr<platform::ui::View>>& cells() const { return cells_; }
    void didSelectRow(size_t index);
    void switchDidChange(bool isOn);
    void tapPowered();

    const std::shared_ptr<platform::ui::Label>& versionLabel();
    const std::shared_ptr<platform::ui::Label>& poweredLabel();

    static std::string versionText(const std::string& shortVersion, const std::string& build,
                                   bool isDevelopmentInstall);

  protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    std::shared_ptr<platform::ui::View> makeCell(size_t index, const SettingsRow& row);

    Services services_;
    std::vector<SettingsRow> rows_;
    std::vector<std::shared_ptr<platform::ui::View>> cells_;
    std::shared_ptr<platform::ui::StackView> listView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::shared_ptr<platform::ui::Label> versionLabel_;
    std::shared_ptr<platform::ui::Label> poweredLabel_;
    std::vector<std::shared_ptr<void>> relayKeeper_;  // the switch cells' delegates
};

}  // namespace korvane
