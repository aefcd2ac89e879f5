// ctest-label: catalogue
#include <gtest/gtest.h>

#include "app/dance/tabs_query.h"
#include "platform/cloud/document_db.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::pumpMainUntil;

TEST(ShippedCatalogue, ListsThePresetDancesInOrder) {
    korvane::test::TempHome home;
    korvane::test::ScopedEnvironment locale("LC_ALL", "C");
    platform::cloud::DocumentDatabase::setDefaultInstance(nullptr);  // the one over the resources
    // The query starts listening after the null default instance is set, so it reads the catalogue
    // shipped with the resources.
    auto query = TabsQuery::make(TabsLocationListener::make());
    query->startListening();
    // Sums the documents over every tab, for a total count of dances.
    auto danceCount = [&] {
        size_t count = 0;
        for (const auto& [tab, documents] : query->collections.get()) count += documents.size();
        return count;
    };
    // Waits until all three dances have arrived. Documents may arrive over several main-loop
    // turns, so the count is polled.
    ASSERT_TRUE(pumpMainUntil([&] { return danceCount() == 3; }));
    auto collections = query->collections.get();
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].first, (Tab{"popular", "Popular"}));
    EXPECT_EQ(collections[1].first, (Tab{"energetic", "Energetic"}));
    std::vector<std::string> ids;
    // Ids are gathered in tab order, then in document order within each tab. The expected order
    // below therefore fixes both the tab ordering and each tab's ordering.
    for (const auto& [tab, documents] : collections) {
        for (const auto& document : documents) {
            ids.push_back(document.id);
            // Without staging the video shows the recorder's clear colour, not the cover.
            EXPECT_TRUE(document.value.sceneParameters) << document.id;
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"korvane_groove", "korvane_sway", "korvane_bounce"}));
    // The first dance of the first tab points at its cover image in cloud storage.
    EXPECT_EQ(collections[0].second[0].value.backgroundUrl,
              "gs://korvane-catalogue/animations/_v1_0_0/cover/korvane_groove.png");
}
