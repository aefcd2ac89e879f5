// ctest-label: dance-screens
#include "app/screens/dance_view_model.h"

#include <gtest/gtest.h>

#include "app/core/internet_date.h"
#include "app/screens/dance_avatar_banner.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
using Clock = std::chrono::system_clock;

namespace {

// A catalogue document and the dance the test makes of it.
struct CatalogueEntry {
    // The entry's document id is the key that `makeDance` and `danceOf` match on; the dance is
    // what the model receives for that document.
    DanceDocument document;
    DanceModel dance;
};

// Wires `DanceViewModel::Services` to fakes the tests drive by hand: two published values
// (catalogue and banner flag), counters for the listener and banner callbacks, a clock read from
// the `now` field, and an event log.
class DanceViewModelTest : public ::testing::Test {
  protected:
    DanceViewModelTest() {
        services.catalogue = catalogue.publisher();
        // Counts calls, so the release test can check the model clears its listeners exactly once
        // when it is destroyed.
        services.clearListeners = [this] { ++listenerClears; };
        services.showCell = showCell.publisher();
        // Reads the same published flag that the `showCell` publisher exposes, so pull and push
        // always agree.
        services.currentShowCell = [this] { return showCell.get(); };
        services.updateShowCell = [this] { ++showCellUpdates; };
        // Looks the document up by id among the entries added so far, and the first match wins; an
        // id never added gives no dance.
        services.makeDance = [this](const DanceDocument& document) -> std::optional<DanceModel> {
            for (const auto& entry : entries)
                if (entry.document.id == document.id) return entry.dance;
            return std::nullopt;
        };
        // Reads the field at each call, so a test that moves `now` changes what the model judges
        // at its next evaluation.
        services.now = [this] { return now; };
        services.log = events.sink();
    }

    // A dance released `age` before now (negative: in the future).
    DanceDocument add(const std::string& id, Clock::duration age,
                      PeAnalytics::Properties properties = {}) {
        DanceDocument document{id, DanceDocumentInfo{}};
        DanceModel dance = test::makeDance(id, std::move(properties));
        // A positive age puts the release in the past and a negative one in the future: age -1h
        // gives now + 1h, truncated to `Date`'s precision.
        dance.releaseDate = std::chrono::time_point_cast<Date::duration>(now - age);
        entries.push_back({document, dance});
        return document;
    }
    // Takes an absolute release date, for the range-edge cases that an offset from `now` cannot
    // express.
    DanceDocument addAt(const std::string& id, Date releaseDate) {
        DanceDocument document{id, DanceDocumentInfo{}};
        DanceModel dance = test::makeDance(id, {});
        dance.releaseDate = releaseDate;
        entries.push_back({document, dance});
        return document;
    }
    // Gives a default-constructed `DanceModel` when no entry has the id.
    DanceModel danceOf(const std::string& id) const {
        for (const auto& entry : entries)
            if (entry.document.id == id) return entry.dance;
        return {};
    }

    // The catalogue is taken 100 ms after its last change.
    void publishCatalogue(DanceCollections value) {
        catalogue.set(std::move(value));
        // Without the advance, the debounce timer never fires and `collections` keeps its old
        // value; the drain then runs whatever the timer queued on the main loop.
        time.advance(DanceViewModel::catalogueDebounce);
        platform::dispatch::main().drain();
    }
    // One line per section: "avatar:" for the banner section, otherwise the tab title, followed by
    // each item ("processing" or the dance name). For example, tab Party holding polka and salsa
    // becomes "tab 'Party': polka salsa".
    static std::vector<std::string> describe(const std::vector<DanceCollection>& sections) {
        std::vector<std::string> lines;
        for (const auto& section : sections) {
            std::string line =
                section.section.kind == DanceCollection::SectionType::Kind::processingAvatar
                    ? "avatar:"
                    : "tab '" + section.section.title + "':";
            for (const auto& item : section.items)
                line += item.kind == DanceModelItem::Kind::processing ? " processing"
                                                                      : " " + item.model->name;
            lines.push_back(line);
        }
        return lines;
    }

    test::TempHome home;
    // Time moves only through `advance`, so the debounce fires exactly when a test says.
    platform::dispatch::ManualTime time;
    // A fixed instant, 438000 hours after `system_clock`'s epoch, so no result depends on the real
    // clock.
    Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));
    platform::reactive::Published<DanceCollections> catalogue;
    // Starts false, so there is no banner section unless a test sets it.
    platform::reactive::Published<bool> showCell{false};
    std::vector<CatalogueEntry> entries;
    int listenerClears = 0;
    int showCellUpdates = 0;
    EventLog events;
    DanceViewModel::Services services;
};

}  // namespace

TEST_F(DanceViewModelTest, SectionsFollowTabOrderReleaseDatesAndTheAvatarBanner) {
    auto salsa = add("salsa", 1h);
    auto tango = add("tango", -1h);  // not released yet
    auto exact = add("exact", 0s);   // released exactly now: hidden
    auto polka = add("polka", 48h);
    auto future = add("future", -24h);
    auto model = DanceViewModel::make(services);

    // Before the catalogue: the placeholder alone, one turn after creation.
    platform::dispatch::main().drain();
    // The placeholder is one section with an empty title and no items.
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{"tab '':"}));

    struct Case {
        const char* name;
        bool banner;
        DanceCollections catalogue;
        std::vector<std::string> expected;
    };
    // In the first case the sections follow catalogue order, not tab keys. Party keeps polka (48h
    // old) and salsa but loses tango (future). Classic loses exact, since a release must lie
    // strictly before now.
    const std::vector<Case> cases = {
        {"two tabs in catalogue order",
         false,
         {{Tab{"b", "Party"}, {polka, tango, salsa}}, {Tab{"a", "Classic"}, {exact, salsa}}},
         {"tab 'Party': polka salsa", "tab 'Classic': salsa"}},
        {"a tab of unreleased dances has no section",
         false,
         {{Tab{"x", "Soon"}, {tango, future}}, {Tab{"a", "Classic"}, {polka}}},
         {"tab 'Classic': polka"}},
        {"nothing released: the placeholder", false, {{Tab{"x", "Soon"}, {future}}}, {"tab '':"}},
        {"empty catalogue with the banner", true, {}, {"avatar: processing", "tab '':"}},
        {"banner first",
         true,
         {{Tab{"a", "Classic"}, {salsa}}},
         {"avatar: processing", "tab 'Classic': salsa"}},
    };
    // Every case runs on the same model, each publish replaces the sections, and the banner flag
    // is set before publishing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showCell = c.banner;
        publishCatalogue(c.catalogue);
        EXPECT_EQ(describe(model->collections.get()), c.expected);
    }
}

// The release dates at the ends of what a catalogue document can hold (years 0 and 9999, with
// the farthest offsets) and a document without one (the distant past) lie beyond what
// nanoseconds since 1970 can count; a "now" between two microseconds is judged exactly.
TEST_F(DanceViewModelTest, ReleaseDatesAtTheEndsOfTheCatalogueRangeAreJudgedRightly) {
    // `now` sits on a whole hour, so adding 500 ns puts it strictly between its floor and ceiling
    // at `Date`'s precision: before < now < after.
    now += 500ns;
    const auto before = std::chrono::floor<Date::duration>(now);
    const auto after = std::chrono::ceil<Date::duration>(now);
    struct Case {
        const char* id;
        std::optional<Date> releaseDate;
        bool listed;
    };
    const Case cases[] = {
        {"earliest", parseInternetDateWithFraction("0000-01-01T00:00:00.000+23:59"), true},
        {"distantPast", distantPast(), true},
        {"latest", parseInternetDateWithFraction("9999-12-31T23:59:59.999-23:59"), false},
        {"lastMicrosecondBeforeNow", before, true},
        {"firstMicrosecondAfterNow", after, false},
    };
    std::vector<DanceDocument> documents;
    // Built up to "tab 'All': earliest distantPast lastMicrosecondBeforeNow". The order of the
    // listed cases is kept; latest and after are left out.
    std::string expected = "tab 'All':";
    for (const auto& c : cases) {
        // Stops the test if a date failed to parse, rather than dereferencing an empty optional.
        ASSERT_TRUE(c.releaseDate) << c.id;
        documents.push_back(addAt(c.id, *c.releaseDate));
        if (c.listed) expected += std::string(" ") + c.id;
    }
    auto model = DanceViewModel::make(services);
    publishCatalogue({{Tab{"a", "All"}, documents}});
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{expected}));
}

TEST_F(DanceViewModelTest, ReleaseIsJudgedOnlyWhenANewCatalogueArrives) {
    auto soon = add("soon", -1h);
    auto model = DanceViewModel::make(services);
    DanceCollections value = {{Tab{"a", "Classic"}, {soon}}};
    publishCatalogue(value);
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{"tab '':"}));
    now += 2h;  // no timer re-runs the filter
    // Running the pending main work does not re-filter; the model still shows the placeholder.
    platform::dispatch::main().drain();
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{"tab '':"}));
    // Republishing the same value judges it again against the later `now`, one hour past soon's
    // release.
    publishCatalogue(value);
    EXPECT_EQ(describe(model->collections.get()),
              (std::vector<std::string>{"tab 'Classic': soon"}));
}

TEST_F(DanceViewModelTest, CatalogueChangesWithinTheDebounceCollapseIntoTheLast) {
    auto salsa = add("salsa", 1h);
    auto polka = add("polka", 1h);
    auto model = DanceViewModel::make(services);
    platform::dispatch::main().drain();
    int published = 0;
    auto counting = model->collections.publisher().sink([&](const auto&) { ++published; });
    // Anything the subscription delivered at once is not counted.
    published = 0;
    catalogue = DanceCollections{{Tab{"a", "A"}, {salsa}}};
    time.advance(50ms);
    catalogue = DanceCollections{{Tab{"a", "A"}, {polka}}};
    // The second change at 50 ms restarts the 100 ms window. At 149 ms nothing is out; at 150 ms
    // one delivery carries only polka.
    time.advance(99ms);
    EXPECT_EQ(published, 0);
    time.advance(1ms);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{"tab 'A': polka"}));
}

TEST_F(DanceViewModelTest, SelectionCarriesTheSectionAndTheDanceAnalytics) {
    auto a =
        add("a", 1h, {{Key::dance_name, std::string("A")}, {Key::dance_type, std::string("x")}});
    auto b =
        add("b", 1h, {{Key::dance_name, std::string("B")}, {Key::dance_uuid, std::string("u")}});
    auto c = add("c", 1h);
    // With the banner as section 0, the tab becomes section 1.
    showCell = true;
    auto model = DanceViewModel::make(services);
    publishCatalogue({{Tab{"t", "Tab"}, {a, b, c}}});

    // Section 1 (the banner is section 0), second dance.
    model->selectItem(danceOf("b"), SelectionType<IndexPath>::main({1, 1}));
    auto segue = model->segueType.get();
    ASSERT_TRUE(segue);
    EXPECT_EQ(segue->model, danceOf("b"));
    // The payload is the whole section's dances in order, not just the tapped one.
    ASSERT_EQ(segue->selection.payload.size(), 3u);
    EXPECT_EQ(segue->selection.payload[0], danceOf("a"));
    EXPECT_EQ(segue->selection.payload[2], danceOf("c"));
    auto selected = events.of(PeAnalytics::Event::select_item);
    ASSERT_EQ(selected.size(), 1u);
    // The position is the item index within its section (1 for b).
    EXPECT_EQ(selected[0].properties.at(Key::position), PeAnalytics::Value(int64_t{1}));
    EXPECT_EQ(selected[0].properties.at(Key::dance_name), PeAnalytics::Value(std::string("B")));

    // A then... the next selection keeps none of the earlier dance's own keys.
    model->selectItem(danceOf("a"), SelectionType<IndexPath>::main({1, 0}));
    EXPECT_EQ(model->sharingAnalytics().at(Key::dance_name), PeAnalytics::Value(std::string("A")));
    EXPECT_FALSE(model->sharingAnalytics().count(Key::dance_uuid));
    model->selectItem(danceOf("c"), SelectionType<IndexPath>::main({1, 2}));
    // c was made without properties, so the name and type set by earlier selections are gone; only
    // the position, 2, is set.
    EXPECT_FALSE(model->sharingAnalytics().count(Key::dance_name));
    EXPECT_FALSE(model->sharingAnalytics().count(Key::dance_type));
    EXPECT_EQ(model->sharingAnalytics().at(Key::position), PeAnalytics::Value(int64_t{2}));
}

TEST_F(DanceViewModelTest, ATapBeyondTheSectionsIsIgnored) {
    auto a = add("a", 1h);
    auto model = DanceViewModel::make(services);
    publishCatalogue({{Tab{"t", "Tab"}, {a}}});
    // Section 1 and section 5 lie past the single tab section, and -1 is negative; each tap leaves
    // no segue and logs no event.
    for (int section : {1, 5, -1}) {
        model->selectItem(danceOf("a"), SelectionType<IndexPath>::main({section, 0}));
        EXPECT_FALSE(model->segueType.get()) << section;
    }
    EXPECT_TRUE(events.events.empty());
}

TEST_F(DanceViewModelTest, ClearStoresTheTapTimeAndTheBannerLeavesWhenTheLibrarySaysSo) {
    showCell = true;
    auto model = DanceViewModel::make(services);
    platform::dispatch::main().drain();
    ASSERT_EQ(describe(model->collections.get()).front(), "avatar: processing");
    // Stores `now` as seconds since the epoch (a double) and asks for one banner update, but it
    // does not remove the banner itself.
    model->didTapClear();
    // `value_or(0)` makes a missing key fail the comparison, since `now` is far from the epoch.
    EXPECT_EQ(platform::storage::UserDefaults::standard()
                  .number(DanceViewModel::lastTimeTapHideHintAvatarKey)
                  .value_or(0),
              std::chrono::duration<double>(now.time_since_epoch()).count());
    EXPECT_EQ(showCellUpdates, 1);
    // The banner leaves only once the flag publishes false.
    showCell = false;
    platform::dispatch::main().drain();
    EXPECT_EQ(describe(model->collections.get()), (std::vector<std::string>{"tab '':"}));
}

TEST_F(DanceViewModelTest, ForegroundAsksForReloadAndReleaseDropsTheListeners) {
    auto model = DanceViewModel::make(services);
    platform::dispatch::NotificationCenter::defaultCenter().post(
        platform::system::Application::sceneWillEnterForegroundNotification);
    platform::dispatch::main().drain();
    // The foreground notification, handled on the main loop, raises the reload flag.
    EXPECT_TRUE(model->reload.get());
    // Destroying the model drops its listeners through `clearListeners`.
    model.reset();
    EXPECT_EQ(listenerClears, 1);
}

TEST(DanceAvatarBanner, AFailedAvatarIsNeverAnnouncedAsReady) {
    struct Case {
        bool ready, failed;
        std::string title;
    };
    // A failure outranks readiness: failed gives the failed title whether or not the avatar is
    // ready.
    const Case cases[] = {{false, false, "danceAvatarInProcessingTitle"},
                          {true, false, "danceAvatarReadyTitle"},
                          {true, true, "danceAvatarFailedTitle"},
                          {false, true, "danceAvatarFailedTitle"}};
    // Streams both flags so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(danceAvatarBannerLook(c.ready, c.failed).titleKey, c.title)
            << c.ready << c.failed;
}
