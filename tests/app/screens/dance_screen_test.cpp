// ctest-label: dance-screens
// The dance catalogue screen in a headless window: the model's sections on screen (banner,
// two-column grids), the banner following the newest avatar, taps, the preview clips that play
// only on screen, cell reuse, and a picture of the screen (build/screens/catalogue.png).
#include "app/screens/dance_view_controller.h"

#include <gtest/gtest.h>

#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/screens/dance_cells.h"
#include "app/ui/headings.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/player.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

fs::path previewClip(const std::string& name) {
    return platform::storage::AppFolders::current().resources /
           "storage/animations/_v1_0_0/preview" / (name + ".mp4");
}

// A preview producer that keeps its answer until the test releases it.
class HeldURLOperation final : public URLOperationProtocol {
  public:
    explicit HeldURLOperation(fs::path file) : file_(std::move(file)) {}
    void start(Completion completion) override { waiting_.push_back(std::move(completion)); }
    void cancel() override {}
    void release() {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& completion : waiting)
            if (completion) completion(file_);
    }

  private:
    fs::path file_;
    std::vector<Completion> waiting_;
};

// A stand-in for the preview screen the catalogue pushes.
class ScreenAfterCatalogue : public ui::ViewController {};

class CatalogueScreenTest : public ::testing::Test {
  protected:
    CatalogueScreenTest() {
        DanceViewModel::Services model;
        model.catalogue = catalogue.publisher();
        model.showCell = showCell.publisher();
        model.currentShowCell = [this] { return showCell.get(); };
        model.updateShowCell = [this] { ++showCellUpdates; };
        model.makeDance = [this](const DanceDocument& document) -> std::optional<DanceModel> {
            for (const auto& [id, dance] : dances)
                if (id == document.id) return dance;
            return std::nullopt;
        };
        model.now = [] { return std::chrono::system_clock::now(); };
        model.log = events.sink();
        viewModel = DanceViewModel::make(model);

        DanceViewController::Services services;
        services.isReadyCell = isReady.publisher();
        services.isFailedCell = isFailed.publisher();
        services.requestTracking = [this] { ++trackingRequests; };
        services.log = events.sink();
        services.makePreview = [this](const DanceViewModel::SegueType& segue,
                                      const PeAnalytics::Properties& analytics) {
            previews.push_back(segue);
            previewAnalytics = analytics;
            return ui::ViewController::create<ScreenAfterCatalogue>();
        };
        screen = ui::ViewController::create<DanceViewController>(viewModel, services);
        auto makeScreen = [this] { return screen; };
        tabs = ui::ViewController::create<DefaultTabBarController>(
            std::vector<std::shared_ptr<const TabFactory>>{
                std::make_shared<TabItem::Dance>(makeScreen)});
        navigation = ui::ViewController::create<DefaultNavigationController>(tabs);
        windowScene.setRootViewController(navigation);
        surface.tick();
    }

    DanceDocument add(const std::string& id, std::optional<std::string> subtitle = std::nullopt,
                      std::shared_ptr<URLOperationProtocol> preview = nullptr) {
        DanceModel dance = test::makeDance(id, {{Key::dance_name, id}});
        dance.titleLabel = "Dance " + id;
        dance.subtitleLabel = std::move(subtitle);
        dance.previewOperation =
            preview ? preview : std::make_shared<test::FixedURLOperation>(previewClip(id));
        dances.emplace_back(id, dance);
        return DanceDocument{id, {}};
    }
    DanceModel danceOf(const std::string& id) const {
        for (const auto& [name, dance] : dances)
            if (name == id) return dance;
        return {};
    }

    // The catalogue reaches the screen 100 ms after its last change, then one main-loop turn.
    void publish(DanceCollections value) {
        catalogue = std::move(value);
        settle(DanceViewModel::catalogueDebounce);
    }
    // Lets the main loop and the window's animations (cells fade in) run their course.
    void settle(std::chrono::milliseconds wait = 0ms) {
        if (wait.count()) time.advance(wait);
        platform::dispatch::main().drain();
        surface.tick();
        screen->collectionView()->layoutCells();
        platform::dispatch::main().drain();
        surface.advance(0.4);
    }
    void tap(platform::Point at) {
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        settle();
    }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int section, int item) {
        return std::dynamic_pointer_cast<Cell>(
            screen->collectionView()->cellForItem({section, item}));
    }
    platform::Rect windowFrame(ui::View& view) {
        return view.convertRectTo(view.bounds(), nullptr);
    }

    test::TempHome home;
    platform::dispatch::ManualTime time;
    ui::HeadlessSurface surface;
    ui::WindowScene windowScene{surface.sharedWindow()};
    platform::reactive::Published<DanceCollections> catalogue;
    platform::reactive::Published<bool> showCell{false};
    platform::reactive::Published<bool> isReady{false};
    platform::reactive::Published<bool> isFailed{false};
    std::vector<std::pair<std::string, DanceModel>> dances;
    EventLog events;
    int showCellUpdates = 0;
    int trackingRequests = 0;
    std::vector<DanceViewModel::SegueType> previews;
    PeAnalytics::Properties previewAnalytics;
    std::shared_ptr<DanceViewModel> viewModel;
    std::shared_ptr<DanceViewController> screen;
    std::shared_ptr<DefaultTabBarController> tabs;
    std::shared_ptr<DefaultNavigationController> navigation;
};

}  // namespace

// The banner and one two-column grid per tab, laid out in the window; the banner follows the
// newest avatar (processing, ready, failed), the screen logs its appearance and asks for the
// tracking permission, and the tab bar names it. Leaves build/screens/catalogue.png.
TEST_F(CatalogueScreenTest, ShowsTheBannerAndOneGridPerTab) {
    showCell = true;
    publish({{Tab{"popular", "Popular"},
              {add("korvane_groove", "An easy Groove"), add("korvane_sway"),
               add("korvane_bounce", "Jump")}},
             {Tab{"energetic", "Energetic"},
              {add("korvane_groove2", std::nullopt,
                   std::make_shared<test::FixedURLOperation>(previewClip("korvane_groove")))}}});

    // Sections: the banner, then the two tabs in order.
    ASSERT_EQ(screen->collections().size(), 3u);
    ASSERT_EQ(screen->collectionView()->numberOfSections(), 3);
    EXPECT_EQ(screen->collectionView()->numberOfItems(1), 3);
    EXPECT_EQ(screen->collectionView()->numberOfItems(2), 1);

    // The banner: full width inside 16-point margins, 62 points high, 24 below the top.
    auto banner = cellAt<DanceAvatarProcessingCell>(0, 0);
    ASSERT_TRUE(banner);
    const auto bannerFrame = banner->frame();
    EXPECT_DOUBLE_EQ(bannerFrame.origin.x, 16);
    EXPECT_DOUBLE_EQ(bannerFrame.size.width, 358);
    EXPECT_DOUBLE_EQ(bannerFrame.size.height, 62);
    EXPECT_DOUBLE_EQ(bannerFrame.origin.y, 24);
    // The list starts below the bars and ends above the tab bar.
    const auto safe = screen->view()->safeAreaInsets();
    EXPECT_GT(safe.top, 47);
    EXPECT_DOUBLE_EQ(windowFrame(*banner).origin.y, safe.top + 24);
    EXPECT_EQ(screen->collectionView()->adjustedContentInset().bottom, safe.bottom);
    // Its icon circle 38 points, 12 from the leading and top edges.
    const auto icon =
        banner->imageView()->convertRectTo(banner->imageView()->bounds(), banner.get());
    EXPECT_DOUBLE_EQ(icon.size.width, 38);
    EXPECT_DOUBLE_EQ(icon.origin.x, 12);
    EXPECT_DOUBLE_EQ(icon.origin.y, 12);
    EXPECT_EQ(banner->headingView()->titleLabel()->text(),
              platform::system::localized("danceAvatarInProcessingTitle"));

    // Two columns of 171 points, 16 apart; the cell's height follows its width.
    auto first = cellAt<DanceCell>(1, 0);
    auto second = cellAt<DanceCell>(1, 1);
    auto third = cellAt<DanceCell>(1, 2);
    ASSERT_TRUE(first && second && third);
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 16);
    EXPECT_DOUBLE_EQ(first->frame().size.width, 171);
    EXPECT_DOUBLE_EQ(second->frame().origin.x, 203);
    EXPECT_DOUBLE_EQ(first->frame().origin.y, bannerFrame.maxY() + 16);
    EXPECT_DOUBLE_EQ(second->frame().origin.y, first->frame().origin.y);
    EXPECT_DOUBLE_EQ(third->frame().origin.y, first->frame().maxY() + 16);
    const auto video = first->vc()->view()->frame();
    EXPECT_DOUBLE_EQ(video.size.width, 171);
    EXPECT_DOUBLE_EQ(video.size.height, 228);
    EXPECT_GE(first->frame().size.height,
              228 + 10 + first->songHeadingView()->frame().size.height - 0.5);
    EXPECT_EQ(first->songHeadingView()->titleLabel()->text(), "Dance korvane_groove");
    EXPECT_EQ(first->songHeadingView()->subtitleLabel()->text(), "AN EASY GROOVE");
    EXPECT_TRUE(second->songHeadingView()->subtitleLabel()->isHidden());

    // Every visible dance cell plays its clip, the placeholder gone.
    for (const auto& cell : {first, second, third}) {
        EXPECT_FALSE(cell->vc()->isStopped);
        EXPECT_TRUE(cell->blackView()->isHidden());
        EXPECT_FALSE(cell->activityIndicator()->isAnimating());
    }

    // The fade over the top of the screen.
    EXPECT_EQ(windowFrame(*screen->gradienView()), (platform::Rect{0, 0, 390, 98}));

    // Appearance: the tab bar's title, one items_viewed with the screen's name, one request
    // for the tracking permission.
    EXPECT_EQ(tabs->titleView()->titleLabel()->text(), platform::system::localized("danceTitle"));
    auto viewed = events.of(PeAnalytics::Event::items_viewed);
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].properties.at(Key::screen_name),
              PeAnalytics::Value(std::string("DanceViewController")));
    EXPECT_EQ(trackingRequests, 1);

    // The first pictures of the clips, for the screenshot.
    ASSERT_TRUE(test::pumpMainUntil([&] {
        time.advance(33ms);
        for (const auto& cell : {first, second, third}) {
            if (!cell->vc()->mainPlayer || !cell->vc()->mainPlayer->currentImage()) return false;
        }
        return true;
    }));
    settle();
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/catalogue.png"));

    // The banner follows the newest avatar: ready, then failed (never announced as ready).
    isReady = true;
    settle();
    EXPECT_EQ(banner->headingView()->titleLabel()->text(),
              platform::system::localized("danceAvatarReadyTitle"));
    EXPECT_EQ(banner->headingView()->subtitleLabel()->text(),
              platform::system::localized("danceAvatarReadyMessage"));
    isFailed = true;
    settle();
    EXPECT_EQ(banner->headingView()->titleLabel()->text(),
              platform::system::localized("danceAvatarFailedTitle"));
}

// A tap on a dance selects it and pushes one preview screen with the dances of its section; a
// tap on the banner does nothing; the banner's clear button hides it through the model.
TEST_F(CatalogueScreenTest, ATapOpensThePreviewOfThatDance) {
    showCell = true;
    publish({{Tab{"popular", "Popular"},
              {add("korvane_groove"), add("korvane_sway"), add("korvane_bounce")}}});

    auto banner = cellAt<DanceAvatarProcessingCell>(0, 0);
    ASSERT_TRUE(banner);
    tap(windowFrame(*banner).center());
    EXPECT_TRUE(previews.empty());

    auto second = cellAt<DanceCell>(1, 1);
    ASSERT_TRUE(second);
    tap(windowFrame(*second->vc()->view()).center());
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].model, danceOf("korvane_sway"));
    EXPECT_EQ(previews[0].selection.payload,
              (std::vector<DanceModel>{danceOf("korvane_groove"), danceOf("korvane_sway"),
                                       danceOf("korvane_bounce")}));
    EXPECT_EQ(previewAnalytics.at(Key::position), PeAnalytics::Value(int64_t{1}));
    auto selected = events.of(PeAnalytics::Event::select_item);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].properties.at(Key::dance_name),
              PeAnalytics::Value(std::string("korvane_sway")));
    surface.advance(0.6);
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenAfterCatalogue>(navigation->topViewController()));
    // Leaving stops every clip of the catalogue.
    for (int item = 0; item < 3; ++item) {
        auto cell = cellAt<DanceCell>(1, item);
        if (cell) {
            EXPECT_TRUE(cell->vc()->isStopped) << item;
        }
    }

    // Back: the clips play again; the clear button hides the banner.
    navigation->popViewController(false);
    settle();
    surface.advance(0.1);
    EXPECT_FALSE(cellAt<DanceCell>(1, 0)->vc()->isStopped);
    EXPECT_EQ(events.of(PeAnalytics::Event::items_viewed).size(), 2u);
    EXPECT_EQ(trackingRequests, 2);
    banner = cellAt<DanceAvatarProcessingCell>(0, 0);
    ASSERT_TRUE(banner);
    tap(windowFrame(*banner->clearButton()).center());
    EXPECT_EQ(showCellUpdates, 1);
    EXPECT_GT(platform::storage::UserDefaults::standard()
                  .number(DanceViewModel::lastTimeTapHideHintAvatarKey)
                  .value_or(0),
              0);
    showCell = false;
    settle();
    ASSERT_EQ(screen->collections().size(), 1u);
    EXPECT_EQ(screen->collections()[0].section.kind,
              DanceCollection::SectionType::Kind::danceTitle);
    EXPECT_EQ(previews.size(), 1u);
}

// Only the cells on screen play; the clips of the rows about to come in are fetched ahead;
// scrolling a cell out stops its clip and scrolling it back starts it again; the return to
// the foreground restarts the visible clips.
TEST_F(CatalogueScreenTest, ClipsPlayOnlyOnScreen) {
    std::vector<DanceDocument> documents;
    std::vector<std::shared_ptr<test::FixedURLOperation>> producers;
    for (int index = 0; index < 20; ++index) {
        auto producer = std::make_shared<test::FixedURLOperation>(previewClip("korvane_groove"));
        producers.push_back(producer);
        documents.push_back(add("dance" + std::to_string(index), std::nullopt, producer));
    }
    publish({{Tab{"popular", "Popular"}, documents}});

    auto& list = *screen->collectionView();
    auto visible = list.indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    const int lastVisible = visible.back().item;
    ASSERT_LT(lastVisible, 19);
    // A row below the screen was asked for ahead of display; the last rows not yet.
    EXPECT_GE(producers[lastVisible + 1]->starts.load(), 1);
    EXPECT_EQ(producers[19]->starts.load(), 0);

    auto top = cellAt<DanceCell>(0, 0);
    ASSERT_TRUE(top);
    EXPECT_FALSE(top->vc()->isStopped);
    list.setContentOffset({0, list.maxContentOffset().y});
    settle();
    // The first cell left the screen: its clip stopped (the cell may show another dance now).
    EXPECT_FALSE(list.cellForItem({0, 0}));
    if (top->item() == danceOf("dance0")) {
        EXPECT_TRUE(top->vc()->isStopped);
    }
    for (const auto& cell : list.visibleCells()) {
        auto dance = std::dynamic_pointer_cast<DanceCell>(cell);
        ASSERT_TRUE(dance);
        EXPECT_FALSE(dance->vc()->isStopped);
    }
    list.setContentOffset(list.minContentOffset());
    settle();
    auto back = cellAt<DanceCell>(0, 0);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->vc()->isStopped);
    EXPECT_EQ(back->item(), danceOf("dance0"));

    // Back from the background: the visible clips start again from a new player.
    auto player = back->vc()->mainPlayer;
    viewModel->reload = true;
    settle();
    EXPECT_NE(back->vc()->mainPlayer, player);
    EXPECT_FALSE(back->vc()->isStopped);
}

// A reused cell shows only its new dance: the old dance's late clip is dropped, the subtitle
// comes back when the new dance has one, and emptying the cell brings the placeholder back.
TEST(DanceCellTest, AReusedCellShowsOnlyItsNewDance) {
    test::TempHome home;
    auto firstClip = std::make_shared<HeldURLOperation>(previewClip("korvane_groove"));
    auto secondClip = std::make_shared<HeldURLOperation>(previewClip("korvane_sway"));
    DanceModel first = test::makeDance("first");
    first.subtitleLabel = "Mixed Case words";
    first.previewOperation = firstClip;
    DanceModel second = test::makeDance("second");
    second.previewOperation = secondClip;
    DanceModel third = test::makeDance("third");
    third.subtitleLabel = "back";

    auto cell = std::make_shared<DanceCell>();
    const auto& subtitle = cell->songHeadingView()->subtitleLabel();
    cell->configure(first);
    EXPECT_EQ(subtitle->text(), "MIXED CASE WORDS");
    EXPECT_FALSE(subtitle->isHidden());
    EXPECT_TRUE(cell->activityIndicator()->isAnimating());
    EXPECT_FALSE(cell->blackView()->isHidden());

    cell->prepareForReuse();
    EXPECT_FALSE(cell->item());
    EXPECT_FALSE(cell->songHeadingView()->titleLabel()->text());
    cell->configure(second);
    EXPECT_TRUE(subtitle->isHidden());
    firstClip->release();  // the first dance's clip, late
    EXPECT_FALSE(cell->vc()->mainURL);
    EXPECT_TRUE(cell->vc()->isStopped);
    EXPECT_FALSE(cell->blackView()->isHidden());
    secondClip->release();
    EXPECT_EQ(cell->vc()->mainURL, previewClip("korvane_sway"));
    EXPECT_FALSE(cell->vc()->isStopped);
    EXPECT_TRUE(cell->blackView()->isHidden());
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());

    cell->prepareForReuse();
    EXPECT_TRUE(cell->vc()->isStopped);
    EXPECT_FALSE(cell->blackView()->isHidden());
    cell->configure(third);
    EXPECT_EQ(subtitle->text(), "BACK");
    EXPECT_FALSE(subtitle->isHidden());
    // A producer that fails leaves the spinner over the placeholder.
    EXPECT_TRUE(cell->activityIndicator()->isAnimating());
    EXPECT_FALSE(cell->blackView()->isHidden());
}

// The banner's clear button does nothing once its delegate is gone.
TEST(DanceAvatarProcessingCellTest, ClearWithoutDelegateDoesNothing) {
    test::TempHome home;
    auto cell = DanceAvatarProcessingCell::create();
    platform::reactive::Published<bool> ready{true};
    platform::reactive::Published<bool> failed{false};
    cell->follow(ready.publisher(), failed.publisher());
    ASSERT_TRUE(test::pumpMainUntil([&] { return cell->isReady(); }));
    {
        struct Clears : DanceAvatarProcessingCellDelegate {
            int count = 0;
            void didTapClear() override { ++count; }
        };
        auto delegate = std::make_shared<Clears>();
        cell->setDelegate(delegate);
        cell->clearButton()->sendActions(ui::ControlEvent::touchUpInside);
        EXPECT_EQ(delegate->count, 1);
    }
    cell->clearButton()->sendActions(ui::ControlEvent::touchUpInside);  // no crash, no call
    EXPECT_EQ(cell->headingView()->titleLabel()->text(),
              platform::system::localized("danceAvatarReadyTitle"));
}
