// ctest-label: ui
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/share/share_panel.h"

using namespace platform;
using namespace platform::ui;

namespace {

// One call of the panel's completion handler: the activity's id, or no id when the panel was
// cancelled, and whether the activity finished.
struct ShareOutcome {
    std::optional<std::string> activity;
    bool completed = false;
};

// Shows a panel for a fixed movie path on a headless window and records every service call and
// completion in its vectors; the services and the completion capture this, so the stage must stay
// in place for as long as the panel can call them.
struct SharePanelStage {
    HeadlessSurface surface;
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    std::vector<std::filesystem::path> saved, opened;
    // The save service keeps its done callback here instead of calling it, so a save stays in
    // progress until the test calls it with a status.
    std::function<void(Status)> pendingSave;
    std::vector<ShareOutcome> outcomes;
    std::shared_ptr<SharePanel> panel;

    // `withServices` false gives the panel no saver, pasteboard or folder opener.
    explicit SharePanelStage(std::vector<std::string> excluded = {}, bool withServices = true) {
        ShareServices services;
        if (withServices) fillServices(services);
        // The services are handed over at creation; exclusions are applied only afterwards.
        panel = SharePanel::create("/home/user/Videos/korvane/dance.mp4", services);
        // Without exclusions the buttons are the ones create() made.
        if (!excluded.empty()) panel->setExcludedActivities(std::move(excluded));
        // Set before presenting, so every completion, even one from a tap straight after
        // construction, lands in outcomes.
        panel->setCompletion([this](std::optional<std::string> activity, bool completed) {
            outcomes.push_back({std::move(activity), completed});
        });
        panel->present(surface.window());
        // Half a second of surface time after presenting, before any test taps a button.
        surface.advance(0.5);
    }
    void fillServices(ShareServices& services) {
        services.pasteboard = pasteboard;
        services.saveVideo = [this](const std::filesystem::path& movie,
                                    std::function<void(Status)> done) {
            saved.push_back(movie);
            pendingSave = std::move(done);
        };
        // The default Status it returns counts as success: the open-folder case below completes
        // with true.
        services.openFolder = [this](const std::filesystem::path& folder) -> Status {
            opened.push_back(folder);
            return {};
        };
    }
    // The button with the id, found on screen.
    Button* button(const std::string& id) {
        // Depth-first search from the panel through all its subviews, stopping at the first view
        // with the id; the result is null when no view has it or when that view is not a Button.
        View* found = nullptr;
        std::vector<View*> stack{panel.get()};
        while (!stack.empty() && !found) {
            View* v = stack.back();
            stack.pop_back();
            if (v->accessibilityIdentifier() == id) found = v;
            for (auto& s : v->subviews()) stack.push_back(s.get());
        }
        return dynamic_cast<Button*>(found);
    }
    void tap(const std::string& id) {
        Button* b = button(id);
        // An ASSERT in this void helper returns only from tap, so a missing button fails the test
        // while the caller carries on.
        ASSERT_TRUE(b) << id;
        // The button's centre, converted out of the button's own coordinates into the ones
        // sendTouch takes.
        Point at = b->convertPointTo(b->bounds().center(), nullptr);
        // Touch 1 begins and ends at the same point 0.05 s apart, which the panel takes as a tap
        // on that button.
        surface.window().sendTouch(1, TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(1, TouchPhase::ended, at);
    }
};

// Keeps the panel's order, so the comparisons below check the order as well as which ids are
// offered.
std::vector<std::string> activityIds(const std::vector<ShareActivity>& activities) {
    std::vector<std::string> result;
    for (const auto& a : activities) result.push_back(a.id);
    return result;
}

}  // namespace

TEST(SharePanel, ExcludedActivitiesAreNotOffered) {
    struct Case {
        std::vector<std::string> excluded;
        std::vector<std::string> offered;
    };
    // The third case also excludes an id the panel never offers; the other two exclusions still
    // hold and nothing else changes.
    const Case cases[] = {
        {{}, {"save-to-videos", "copy-file-path", "open-folder"}},
        {{"open-folder"}, {"save-to-videos", "copy-file-path"}},
        {{"save-to-videos", "copy-file-path", "unknown"}, {"open-folder"}},
    };
    for (const Case& c : cases) {
        SharePanelStage s(c.excluded);
        EXPECT_EQ(activityIds(s.panel->activities()), c.offered);
        for (const std::string& id : c.excluded) {
            EXPECT_EQ(s.button(id), nullptr) << id;
            s.panel->perform(id);  // an excluded activity cannot run from code either
        }
        // Neither the missing buttons nor perform on an excluded id completed the panel or started
        // a save.
        EXPECT_TRUE(s.outcomes.empty());
        EXPECT_TRUE(s.saved.empty());
    }
}

TEST(SharePanel, EachActivityCompletesOnceWithItsOutcome) {
    {
        SharePanelStage s;
        s.tap("copy-file-path");
        // The copied text is the movie's full path.
        EXPECT_EQ(s.pasteboard->string(), "/home/user/Videos/korvane/dance.mp4");
        ASSERT_EQ(s.outcomes.size(), 1u);
        EXPECT_EQ(s.outcomes[0].activity, "copy-file-path");
        EXPECT_TRUE(s.outcomes[0].completed);
        s.panel->perform("open-folder");  // finished: nothing more
        EXPECT_EQ(s.outcomes.size(), 1u);
        // Half a second after finishing, the panel is no longer in any superview.
        s.surface.advance(0.5);
        EXPECT_EQ(s.panel->superview(), nullptr);
    }
    {
        SharePanelStage s;
        s.tap("open-folder");
        // The opener gets the movie's parent folder, not the file itself.
        EXPECT_EQ(s.opened, std::vector<std::filesystem::path>{"/home/user/Videos/korvane"});
        ASSERT_EQ(s.outcomes.size(), 1u);
        EXPECT_TRUE(s.outcomes[0].completed);
    }
    // Saving completes when the library answers; a failed save completes with false.
    for (bool succeeds : {true, false}) {
        SharePanelStage s;
        s.tap("save-to-videos");
        // The save has started, but the panel stays open until pendingSave is called.
        EXPECT_EQ(s.saved.size(), 1u);
        EXPECT_TRUE(s.outcomes.empty());
        s.panel->cancel();  // busy saving: not cancelled
        EXPECT_TRUE(s.outcomes.empty());
        // A Status built with fail must complete with false, a default one with true.
        s.pendingSave(succeeds ? Status{} : Status(fail("disk full")));
        ASSERT_EQ(s.outcomes.size(), 1u);
        EXPECT_EQ(s.outcomes[0].activity, "save-to-videos");
        EXPECT_EQ(s.outcomes[0].completed, succeeds);
    }
    {
        SharePanelStage s;
        s.tap("cancel");
        ASSERT_EQ(s.outcomes.size(), 1u);
        // Cancelling reports no activity at all.
        EXPECT_EQ(s.outcomes[0].activity, std::nullopt);
        EXPECT_FALSE(s.outcomes[0].completed);
    }
}

// The panel runs nothing of its own: an activity whose service its owner did not give is
// still offered and completes as not done.
TEST(SharePanel, AnActivityWithoutItsServiceCompletesAsNotDone) {
    // The tap's ASSERT shows each button is still on screen without services; opened stays empty
    // because no opener was given.
    for (const char* id : {"save-to-videos", "copy-file-path", "open-folder"}) {
        SharePanelStage s({}, false);
        s.tap(id);
        ASSERT_EQ(s.outcomes.size(), 1u) << id;
        EXPECT_EQ(s.outcomes[0].activity, id);
        EXPECT_FALSE(s.outcomes[0].completed) << id;
        EXPECT_TRUE(s.opened.empty());
    }
}
