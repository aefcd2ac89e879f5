#pragma once
// The tabs of the main tab bar and the factories that build their screens.
//
// A TabFactory builds a tab's root screen and gives it a tab-bar item: the title (localized
// from `title`, a key of Localizable.json) and the images "picTab<iconName>Normal" and
// "picTab<iconName>Active". A missing image stops the process ("Missing named image: ...").
//
// TabItem::Dance ("Catalog", "danceTabTitle"), TabItem::Avatars ("Avatars",
// "avatarsTabTitle") and TabItem::Settings ("Settings", "settingsTitle"). Each takes the maker
// of its root screen: the composition root hands in the app's, a test its stand-ins. Main
// loop only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ViewController;
}

namespace korvane {

class ViewControllerFactory {
  public:
    virtual ~ViewControllerFactory() = default;
    virtual std::shared_ptr<platform::ui::ViewController> makeViewController() const = 0;
};

class TabFactory : public ViewControllerFactory {
  public:
    using RootMaker = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    TabFactory(std::string iconName, std::string title, RootMaker makeRoot)
        : iconName_(std::move(iconName)),
          title_(std::move(title)),
          makeRoot_(std::move(makeRoot)) {}

    const std::string& iconName() const { return iconName_; }
    const std::string& title() const { return title_; }
    // The root screen with its tab-bar item.
    std::shared_ptr<platform::ui::ViewController> makeViewController() const override;

  private:
    std::string iconName_;
    std::string title_;
    RootMaker makeRoot_;
};

namespace TabItem {

struct Dance : TabFactory {
    explicit Dance(RootMaker makeRoot)
        : TabFactory("Catalog", "danceTabTitle", std::move(makeRoot)) {}
};
struct Avatars : TabFactory {
    explicit Avatars(RootMaker makeRoot)
        : TabFactory("Avatars", "avatarsTabTitle", std::move(makeRoot)) {}
};
struct Settings : TabFactory {
    explicit Settings(RootMaker makeRoot)
        : TabFactory("Settings", "settingsTitle", std::move(makeRoot)) {}
};

// Dance, Avatars, Settings, in that order, over the given roots.
std::vector<std::shared_ptr<const TabFactory>> defaultTabs(TabFactory::RootMaker dance,
                                                           TabFactory::RootMaker avatars,
                                                           TabFactory::RootMaker settings);

}  // namespace TabItem

}  // namespace korvane
