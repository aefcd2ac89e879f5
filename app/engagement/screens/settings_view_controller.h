#pragma once
// SettingsViewController: shows any list of settings rows (SettingsItemGenerator) — the
// settings tab with ItemsGenerator, the developer menu with DebugGenerator — as a scrolling
// list of 60-point rows on "black" (a collection view with a list layout and a diffable data
// source over one section), with the version line and the partner's credit line below it.
//
// Rows by kind (settings_cells.h): a link or a nested list shows its title and an arrow; a
// switch its title and a switch; a copy row its text, whose long press offers "Copy" of the
// bare value; an action a "blue" button. Selecting a link logs its event (when it has one)
// and opens its page through the navigator's web screen (pushed inside a navigation stack);
// selecting a nested list pushes a new settings screen over its generator, titled as the row.
// Switches and actions handle their own controls; selecting their rows does nothing and no row
// is deselected. A switch runs its row's completion on touch-up-inside and then the whole list
// is built again from the generator and applied (every build has new row identifiers, so every
// row is replaced), so a switch showing stored state shows the new value.
//
// On every appearance the screen writes the localized "settingsTitle" into the tab bar's
// title view (inside the main tab bar) and the navigation items, and logs settings_viewed
// with screen_name "SettingsViewController".
//
// Version line: "Version: <short>(<build>)", plus " debug" on a development install; white at
// 0.32. Credit line: "Powered by quBo" with "quBo" in "blue"; a tap opens the partner's site
// with the address opener.
//
// Main loop only. Make it with ViewController::create<SettingsViewController>(services).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/analytics_view_controller.h"
#include "app/engagement/screens/settings_cells.h"
#include "app/engagement/settings_items.h"
#include "app/ui/collection_helpers.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class GestureRecognizer;
class Label;
class Pasteboard;
class StackView;
class View;
}  // namespace platform::ui
namespace platform::system {
class AddressOpener;
}

namespace korvane {

class SettingsViewController : public platform::ui::ViewController,
                               public AnalyticsViewController,
                               public platform::ui::CollectionViewDelegate,
                               public SwitchSettingCellDelegate {
  public:
    using DataSource = platform::ui::DiffableDataSource<Section, SettingsRow>;
    using Snapshot = DataSource::Snapshot;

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
    };

    explicit SettingsViewController(Services services);
    ~SettingsViewController() override;

    std::string screenName() const override { return "SettingsViewController"; }

    // Builds the rows anew from the generator into a new snapshot (the current one) and
    // applies it to the data source when there is one.
    void applySnapshot(bool animated);
    // The list last built; none before the first build.
    const std::optional<Snapshot>& currentSnapshot() const { return currentSnapshot_; }
    // The rows of the current snapshot, in order.
    std::vector<SettingsRow> rows() const;
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<DataSource>& dataSource() const { return dataSource_; }

    // The row at `path` was selected; nothing when the data source does not know it.
    void didSelectItem(platform::ui::CollectionView& view,
                       const platform::ui::IndexPath& path) override;
    void switchDidChange(bool isOn) override;
    void tapPowered();

    const std::shared_ptr<platform::ui::Label>& versionLabel();
    const std::shared_ptr<platform::ui::Label>& poweredLabel();

    static std::string versionText(const std::string& shortVersion, const std::string& build,
                                   bool isDevelopmentInstall);

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void setupUI();
    void poweredTapped(platform::ui::GestureRecognizer& tap);
    platform::ui::CellPtr makeCell(platform::ui::CollectionView& view,
                                   const platform::ui::IndexPath& path, const SettingsRow& row);

    Services services_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::optional<Snapshot> currentSnapshot_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::shared_ptr<platform::ui::Label> versionLabel_;
    std::shared_ptr<platform::ui::Label> poweredLabel_;
};

}  // namespace korvane
