// ctest-label: catalogue
#include "app/dance/tabs_query.h"

#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using namespace std::chrono_literals;

namespace {

// The locale decides the region's catalogue.
class ScopedLocale : public korvane::test::ScopedEnvironment {
  public:
    // Sets LC_ALL for the test's lifetime; "de_DE.UTF-8" selects the catalogue under location
    // "DE", while "C" names no region, so only "world" is read.
    explicit ScopedLocale(const char* locale) : ScopedEnvironment("LC_ALL", locale) {}
};

class TabsQueryTest : public ::testing::Test {
  protected:
    static std::string location(const std::string& name) {
        // For example, location("DE") gives "animations/versions/_v1_0_0/location/DE".
        return "animations/versions/_v1_0_0/location/" + name;
    }

    void writeTabs(const std::string& where, const std::string& tabsJson) {
        // Wraps the list in a "tabs" field; writeTabs("world", "[]") stores {"tabs": []}, an empty
        // tab list.
        database.write(location(where) + "/tabs", R"({"tabs": )" + tabsJson + "}");
    }
    void writeDance(const std::string& where, const std::string& tab, const std::string& id,
                    int order, const std::string& title = "Title") {
        // Only order and title vary; the other fields are fixed so that every written dance
        // carries the fields a valid document needs.
        database.write(
            location(where) + "/tabs/" + tab + "/" + id,
            R"({"order": )" + std::to_string(order) + R"(, "title": ")" + title +
                R"(", "previewUrl": "gs://b/p.mp4", "version": 1, "backgroundUrl": "gs://b/c.png"})");
    }
    // Every test calls make, clearListeners and startListening in this order; data written before
    // this call is already present when listening begins.
    void start() {
        query = TabsQuery::make(listener);
        query->clearListeners();
        query->startListening();
    }
    // "hits: a(Title),b(Title) | new: c(Title)"
    std::string published() const {
        // Renders the published catalogue in tab order: tabs are joined by " | ", and each key is
        // followed by ":" and its documents. The first document is prefixed with a space and later
        // ones with commas, so a tab with no documents prints as "more:".
        std::string text;
        for (const auto& [tab, documents] : query->collections.get()) {
            if (!text.empty()) text += " | ";
            text += tab.key + ":";
            for (size_t i = 0; i < documents.size(); ++i) {
                text += (i ? "," : " ") + documents[i].id + "(" + documents[i].value.title + ")";
            }
        }
        return text;
    }
    bool publishes(const std::string& expected) {
        // Pumps the main loop for up to 3 seconds. On a miss, both strings are logged and false is
        // returned so that callers can ASSERT and stop.
        bool reached = pumpMainUntil([&] { return published() == expected; }, 3s);
        EXPECT_TRUE(reached) << "published: " << published() << "\nexpected:  " << expected;
        return reached;
    }
    void edit(const std::function<void()>& change) {
        // Any change made after start() goes through here so that noticeEdits follows it; writes
        // made before start() need no notice.
        change();
        database.noticeEdits();
    }

    // Members are built in declaration order, so home must come before database, whose folder lies
    // under home.root(). They are destroyed in reverse order, so query goes before listener and
    // database.
    korvane::test::TempHome home;
    korvane::test::ScopedDocumentDatabase database{home.root() / "catalogue"};
    std::shared_ptr<TabsLocationListener> listener = TabsLocationListener::make();
    std::shared_ptr<TabsQuery> query;
};

}  // namespace

// The region's tabs are published in list order, top then new. Within a tab, dances sort by order,
// so d1 (order 1) comes before d2 (order 2) even though d2 was written first.
TEST_F(TabsQueryTest, RegionCatalogueWinsAndWorldTakesOverWhenItGoes) {
    ScopedLocale locale("de_DE.UTF-8");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "w1", 1);
    writeTabs("DE", R"([{"key": "top", "title": "Top"}, {"key": "new", "title": "Neu"}])");
    writeDance("DE", "top", "d2", 2);
    writeDance("DE", "top", "d1", 1);
    writeDance("DE", "new", "d3", 1);
    start();
    ASSERT_TRUE(publishes("top: d1(Title),d2(Title) | new: d3(Title)"));
    EXPECT_EQ(query->chooseLocation(), AnimationLocation::current());

    // The world's list is ignored while the region's exists.
    edit([&] {
        writeTabs("world",
                  R"([{"key": "hits", "title": "Hits"}, {"key": "more", "title": "More"}])");
    });
    // Waits until the listener has seen the two-tab world list, so that the check below runs after
    // the change has arrived rather than before.
    pumpMainUntil(
        [&] { return listener->worldTabs.get() && listener->worldTabs.get()->tabs.size() == 2; });
    EXPECT_EQ(query->tabItems().front().key, "top");

    // Once the region's list is removed, the world takes over. Its "more" tab has no dances and
    // prints empty.
    edit([&] { database.remove(location("DE") + "/tabs"); });
    ASSERT_TRUE(publishes("hits: w1(Title) | more:"));
    EXPECT_EQ(query->chooseLocation(), AnimationLocation::world());
}

// "FR" has no documents at all, so the world's catalogue is published.
TEST_F(TabsQueryTest, MissingRegionWaitsForTheWorld) {
    ScopedLocale locale("fr_FR.UTF-8");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "w1", 1);
    start();
    ASSERT_TRUE(publishes("hits: w1(Title)"));
}

TEST_F(TabsQueryTest, NoTabsDocumentPublishesNothing) {
    ScopedLocale locale("fr_FR.UTF-8");
    writeDance("world", "hits", "w1", 1);
    start();
    // Gives the query time to publish, since no expected string exists to wait for.
    platform::dispatch::main().runFor(50ms);
    EXPECT_TRUE(query->collections.get().empty());
    EXPECT_FALSE(query->chooseLocation());
}

TEST_F(TabsQueryTest, LocaleWithoutRegionKeepsFollowingTheTabList) {
    ScopedLocale locale("C");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "w1", 1);
    // Written before start(), but "new" only appears once the tab list names it.
    writeDance("world", "new", "n1", 1);
    start();
    ASSERT_TRUE(publishes("hits: w1(Title)"));
    edit([&] {
        writeTabs("world", R"([{"key": "new", "title": "New"}, {"key": "hits", "title": "Hits"}])");
    });
    ASSERT_TRUE(publishes("new: n1(Title) | hits: w1(Title)"));
}

TEST_F(TabsQueryTest, LiveChangesOfDancesArePublished) {
    ScopedLocale locale("C");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "a", 1);
    writeDance("world", "hits", "b", 2);
    start();
    ASSERT_TRUE(publishes("hits: a(Title),b(Title)"));

    edit([&] { writeDance("world", "hits", "c", 3); });
    ASSERT_TRUE(publishes("hits: a(Title),b(Title),c(Title)"));
    // Same id, same place, new data: still published.
    edit([&] { writeDance("world", "hits", "b", 2, "Renamed"); });
    ASSERT_TRUE(publishes("hits: a(Title),b(Renamed),c(Title)"));
    // Order 0 puts c ahead of a (1) and b (2).
    edit([&] { writeDance("world", "hits", "c", 0); });
    ASSERT_TRUE(publishes("hits: c(Title),a(Title),b(Renamed)"));
    edit([&] { database.remove(location("world") + "/tabs/hits/a"); });
    ASSERT_TRUE(publishes("hits: c(Title),b(Renamed)"));
}

TEST_F(TabsQueryTest, MalformedAndUnsafeDocumentsAreLeftOutWithALogLine) {
    ScopedLocale locale("C");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "good", 1);
    writeDance("world", "hits", ".", 2);  // the file "..json": an id that is no file name
    database.write(location("world") + "/tabs/hits/no_title",
                   R"({"order": 3, "previewUrl": "gs://b/p.mp4",
        "version": 1, "backgroundUrl": "gs://b/c.png"})");
    database.write(location("world") + "/tabs/hits/text_version", R"({"order": 4, "title": "T",
        "previewUrl": "gs://b/p.mp4", "version": "1", "backgroundUrl": "gs://b/c.png"})");
    // Capture begins before start() so that the log lines from the first load are caught. The
    // output is read only after the wait.
    testing::internal::CaptureStdout();
    start();
    bool reached = pumpMainUntil([&] { return published() == "hits: good(Title)"; }, 3s);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reached) << published();
    EXPECT_NE(output.find("Left out catalogue document \"" + location("world") +
                          "/tabs/hits/.\": its id is not a safe file name"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("hits/no_title\": \"title\" is missing"), std::string::npos) << output;
    EXPECT_NE(output.find("hits/text_version\": \"version\" is missing or not an integer"),
              std::string::npos);
}

TEST_F(TabsQueryTest, EmptiedTabListLeavesThePublishedCatalogue) {
    ScopedLocale locale("C");
    writeTabs("world", R"([{"key": "hits", "title": "Hits"}])");
    writeDance("world", "hits", "a", 1);
    start();
    ASSERT_TRUE(publishes("hits: a(Title)"));
    // An empty list clears tabItems, but the last published collections stay; the 30 ms wait below
    // gives any wrong publication time to show.
    edit([&] { writeTabs("world", "[]"); });
    ASSERT_TRUE(pumpMainUntil([&] { return query->tabItems().empty(); }));
    platform::dispatch::main().runFor(30ms);
    EXPECT_EQ(published(), "hits: a(Title)");
}
