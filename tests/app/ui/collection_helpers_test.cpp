// ctest-label: ui
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/ui/collection_helpers.h"
#include "app/ui/image_bytes.h"
#include "platform/ui/host/headless_surface.h"

using namespace korvane;
using namespace platform;
using namespace platform::ui;

// Cells of this test only; their names are what reuse identifiers are made of.
namespace korvane::helper_test {
// These cells need nothing but their names, because the reuse identifiers and registration lookups
// are built from them.
class DanceCell : public CollectionViewCell, public Registerable {};
class CommandCell : public CollectionViewCell, public Registerable {};
namespace inner {
// This cell sits in a nested namespace to show that the identifier drops every namespace
// qualifier.
class ClickSettingCell : public CollectionViewCell, public Registerable {};
}  // namespace inner
// A cell that is made in two steps: create() finishes what the constructor cannot.
class SwitchCell : public CollectionViewCell, public Registerable {
  public:
    // The flag set here lets the tests tell whether a dequeued cell was made by create() or by the
    // plain constructor.
    static std::shared_ptr<SwitchCell> create() {
        auto cell = std::make_shared<SwitchCell>();
        cell->created = true;
        return cell;
    }
    bool created = false;
};
// Derived from a two-step cell without a create() of its own: its plain constructor.
class DerivedSwitchCell : public SwitchCell {};
}  // namespace korvane::helper_test

using korvane::helper_test::CommandCell;
using korvane::helper_test::DanceCell;
using korvane::helper_test::DerivedSwitchCell;
using korvane::helper_test::SwitchCell;
namespace inner = korvane::helper_test::inner;

namespace {
// NotACell is neither a CollectionViewCell nor Registerable. It is passed to makeCollectionView to
// show that it is left out of registration.
class NotACell : public View {};

// Provides a 375 × 812 surface whose window holds a full-size host view for the collection views
// under test.
struct HelperScreen {
    HeadlessSurface surface{SurfaceOptions{.size = {375, 812}}};
    std::shared_ptr<View> view = std::make_shared<View>(Rect{0, 0, 375, 812});
    HelperScreen() { surface.window().addSubview(view); }
};
}  // namespace

// The identifier is the unqualified type name. Only raw value 0 maps to a section, and 1 gives
// nullopt.
TEST(CollectionHelpers, ReuseIdentifierIsTheBareTypeName) {
    EXPECT_EQ(reuseIdentifier<DanceCell>(), "DanceCell");
    EXPECT_EQ(reuseIdentifier<inner::ClickSettingCell>(), "ClickSettingCell");
    EXPECT_EQ(sectionFromRawValue(0), Section::main);
    EXPECT_EQ(sectionFromRawValue(1), std::nullopt);
    EXPECT_EQ(rawValue(Section::main), 0);
}

// Of the three registrations, only the two Registerable cells end up registered. After a tick, the
// collection view fills its host and is a direct child of it.
TEST(CollectionHelpers, MakeCollectionViewRegistersTheRegisterableCellsAndFillsTheScreen) {
    HelperScreen screen;
    auto view =
        makeCollectionView(*screen.view, std::make_shared<CompositionalLayout>(avatarGridSection()),
                           {cellRegistration<DanceCell>(), cellRegistration<NotACell>(),
                            cellRegistration<CommandCell>()},
                           {});
    EXPECT_TRUE(view->isRegistered("DanceCell"));
    EXPECT_TRUE(view->isRegistered("CommandCell"));
    EXPECT_FALSE(view->isRegistered("NotACell"));
    // The frame is checked only after a tick, which is when layout is expected to have run.
    screen.surface.tick();
    EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 812}));
    EXPECT_EQ(view->superview(), screen.view.get());
    auto cell = dequeue<DanceCell>(*view, {0, 0});
    EXPECT_EQ(cell->reuseIdentifier(), "DanceCell");
}

// A registered class is made with its create() when it has one of its own, both ways of
// registering; otherwise with its constructor.
TEST(CollectionHelpers, RegisteredCellsAreMadeWithTheirCreateWhenTheyHaveOne) {
    HelperScreen screen;
    auto view = makeCollectionView(
        *screen.view, std::make_shared<CompositionalLayout>(avatarGridSection()),
        {cellRegistration<SwitchCell>(), cellRegistration<DerivedSwitchCell>()}, {});
    // SwitchCell has its own create(), so the cell comes from it. DerivedSwitchCell only inherits
    // create(), so its cell comes from the constructor and `created` stays false.
    EXPECT_TRUE(dequeue<SwitchCell>(*view, {0, 0})->created);
    EXPECT_FALSE(dequeue<DerivedSwitchCell>(*view, {0, 1})->created);
    auto registered = makeCollectionView(
        *screen.view, std::make_shared<CompositionalLayout>(avatarGridSection()), {}, {});
    // Registering on an existing view with registerCell also goes through create(), as does
    // makeCell on its own.
    registerCell<SwitchCell>(*registered);
    EXPECT_TRUE(dequeue<SwitchCell>(*registered, {0, 0})->created);
    EXPECT_TRUE(makeCell<SwitchCell>()->created);
}

TEST(CollectionHelpersDeathTest, DequeueOfAnotherClassStops) {
    // gtest's "threadsafe" death-test style re-runs the test binary in the child process before
    // reaching the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HelperScreen screen;
    auto view = makeCollectionView(*screen.view, commandsLayout(12, {0, 16, 14, 16}), {}, {});
    // Registered under the name, but the factory makes another class.
    view->registerCell("DanceCell", [] { return std::make_shared<CommandCell>(); });
    // The factory registered under "DanceCell" makes a CommandCell, so dequeue's type check fails
    // and the process stops with a message naming the identifier.
    EXPECT_DEATH(dequeue<DanceCell>(*view, {0, 0}),
                 "Could not dequeue cell with identifier DanceCell");
    // CommandCell was never registered under its own name, and dequeuing it stops the process with
    // the same kind of message.
    EXPECT_DEATH(dequeue<CommandCell>(*view, {0, 0}),
                 "Could not dequeue cell with identifier CommandCell");
}

TEST(CollectionHelpers, ApplySnapshotBuildsOneMainSection) {
    HelperScreen screen;
    auto view =
        makeCollectionView(*screen.view, std::make_shared<CompositionalLayout>(avatarGridSection()),
                           {cellRegistration<DanceCell>()}, {});
    using Source = DiffableDataSource<Section, std::string>;
    // Without a data source only the snapshot is made.
    auto alone = applySnapshot<std::string>({}, nullptr, true);
    EXPECT_EQ(alone.sectionIdentifiers(), std::vector<Section>{Section::main});
    EXPECT_EQ(alone.numberOfItems(), 0);

    // The cell provider dequeues a DanceCell for every item, whatever the item's string is.
    auto source = Source::make(view, [](CollectionView& v, const IndexPath& p, const std::string&) {
        return CellPtr(dequeue<DanceCell>(v, p));
    });
    // Applied through the source, the three items reach the collection view's section 0.
    auto snapshot = applySnapshot<std::string>({"a", "b", "c"}, source.get(), false);
    EXPECT_EQ(snapshot.itemIdentifiers(Section::main), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(view->numberOfItems(0), 3);
    // The avatar grid: 163.5 points wide on a 375-point screen, rows of 234.
    EXPECT_EQ(view->layoutAttributesForItem({0, 1})->frame, (Rect{195.5, 16, 163.5, 234}));
    // All three items fit on screen, so all three cells are visible.
    EXPECT_EQ(view->visibleCells().size(), 3u);
}

// The dance grid puts two items per group at an estimated height of 250, with an 80-point bottom
// inset. The avatar grid uses a fixed row height of 234.
TEST(CollectionHelpers, GridAndCommandSections) {
    auto dance = danceGridSection();
    EXPECT_EQ(dance.group.size.height, CompositionalDimension::estimated(250));
    EXPECT_EQ(dance.group.count, 2);
    EXPECT_EQ(dance.group.interItemSpacing, 16);
    EXPECT_EQ(dance.interGroupSpacing, 16);
    EXPECT_EQ(dance.contentInsets, (EdgeInsets{16, 16, 80, 16}));
    EXPECT_EQ(avatarGridSection().group.size.height, CompositionalDimension::absolute(234));
    auto commands = commandsLayout(12, {0, 16, 14, 16});
    // The commands layout scrolls horizontally.
    EXPECT_EQ(commands->configuration().scrollDirection, ScrollDirection::horizontal);
}

TEST(ImageBytes, RoundTripsAndRefusesSizesThatDoNotFit) {
    // Two red pixels followed by two blue ones, 2 × 2 × 4 = 16 bytes.
    std::vector<uint8_t> red{255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto image = imageFromRGBABytes(red, 2, 2, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{2, 2}));
    EXPECT_EQ(rgbaBytes(*image), red);
    // An empty Image has no bytes to return, so rgbaBytes gives nullopt.
    EXPECT_EQ(rgbaBytes(Image{}), std::nullopt);
    struct Case {
        const char* name;
        size_t bytes;
        int width, height;
    };
    // Each refused row needs width × height × 4 bytes that are not all there, a size that is not
    // positive, or an int product that would overflow. For example, (INT_MAX / 2) × 4 exceeds
    // INT_MAX.
    const Case refused[] = {
        {"too few bytes", 15, 2, 2},
        {"no width", 16, 0, 2},
        {"negative height", 16, 2, -1},
        {"width times four overflows", 16, std::numeric_limits<int>::max() / 2, 1},
        {"huge picture, few bytes", 16, std::numeric_limits<int>::max() / 4,
         std::numeric_limits<int>::max()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageFromRGBABytes(std::vector<uint8_t>(c.bytes), c.width, c.height),
                  std::nullopt);
    }
    // Four gray bytes form a 2 × 2 pixel image. With 2 as the last argument, it reports a size of
    // 1 × 1.
    auto gray = imageFromGrayBytes({0, 128, 255, 64}, 2, 2, 2);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->size(), (Size{1, 1}));
    // Three bytes cannot fill a 2 × 2 gray image.
    EXPECT_EQ(imageFromGrayBytes({0, 1, 2}, 2, 2), std::nullopt);
}
