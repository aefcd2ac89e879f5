// ctest-label: avatar-screens
// Set KORVANE_UI_PNG_DIR to keep the rendered thumbnail.
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/core/filer.h"
#include "app/dance/virtual_object.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "preset_services.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/preset_assets.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using korvane::test::pumpMainUntil;
namespace fs = std::filesystem;

namespace {

class AvatarThumbnailTest : public ::testing::Test {
  protected:
    // Services come from the preset helper around a manager made without a QuboUser. The timeout
    // scheduler is replaced with one that never runs its callback and returns an empty
    // Cancellable, so no timed step fires during these tests.
    AvatarThumbnailTest() {
        services = test::presetAvatarServices(AvatarManager::make(env.provider()));
        services.scheduleTimeout = [](std::chrono::milliseconds, std::function<void()>) {
            return platform::Cancellable();
        };
    }

    // A finished avatar whose model file holds `model`'s bytes, or the given text.
    void addAvatar(const std::string& id, const fs::path& model, const std::string& text = "") {
        // "good" gets the later created date, 200, so it is listed first and asked for first.
        addAvatarRecord({id, "finished", id == "good" ? 200 : 100});
        const fs::path folder = avatarsDirectory() / id;
        ASSERT_TRUE(platform::storage::createFolders(folder).ok());
        // An empty model path means the file gets `text` instead of a copied model.
        if (!model.empty()) {
            fs::copy_file(model, folder / "model_T.fbx", fs::copy_options::overwrite_existing);
        } else {
            ASSERT_TRUE(platform::storage::writeAtomically(folder / "model_T.fbx", text).ok());
        }
    }

    // The screenshot requests are watched before pumping, so none is missed. The view is marked as
    // appeared only after the list holds the expected number of items.
    std::shared_ptr<AvatarsViewModel> shownModel(size_t items) {
        auto model = AvatarsViewModel::make(AvatarsViewModel::Screen::tabBar, {}, services);
        watch = model->makeScreenshotForObjetPublisher().sink([this](const auto& request) {
            if (request) requests.push_back(*request);
        });
        EXPECT_TRUE(pumpMainUntil([&] { return model->items().size() == items; }));
        model->setViewDidAppeared(true);
        return model;
    }

    test::PartnerTestEnvironment env;
    test::PresetAssets assets{env.home.root()};
    AvatarsViewModel::Services services;
    std::vector<AvatarsViewModel::ScreenshotRequest> requests;
    platform::Cancellable watch;
};

// Four items: the two stored avatars plus two other entries.
TEST_F(AvatarThumbnailTest, ARealModelIsRenderedAndABrokenOneSkippedWithoutStoppingTheQueue) {
    addAvatar("good", assets.avatar());
    addAvatar("broken", {}, "not a model");
    auto model = shownModel(4);
    auto renderer = AvatarThumbnailRenderer::make(assets.aPose());
    ASSERT_TRUE(renderer) << "no offscreen renderer on this machine";

    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));
    ASSERT_EQ(requests[0].avatar.identifier, "good");
    renderRequest(renderer.get(), *model, requests[0]);
    auto thumbnail = platform::image::Image::load(avatarsDirectory() / "good" / "thumbnail.png");
    ASSERT_TRUE(thumbnail);
    // When KORVANE_UI_PNG_DIR is set, the rendered thumbnail is copied there, overwriting any
    // earlier copy.
    if (const char* keep = std::getenv("KORVANE_UI_PNG_DIR")) {
        fs::copy_file(avatarsDirectory() / "good" / "thumbnail.png",
                      fs::path(keep) / "avatar_thumbnail_offscreen.png",
                      fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(thumbnail->width(), 600);
    EXPECT_EQ(thumbnail->height(), 1000);
    // The avatar covers part of the picture; the rest is transparent.
    ASSERT_EQ(thumbnail->layout(), platform::image::Image::Layout::rgba8);
    const auto& rgba = thumbnail->pixels();
    size_t opaque = 0;
    // Every fourth byte from index 3 is an alpha value. Coverage is the share of pixels with any
    // opacity, out of 600 × 1000, and must fall between 3% and 80%.
    for (size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] > 0;
    const double covered = double(opaque) / (600.0 * 1000.0);
    EXPECT_GT(covered, 0.03);
    EXPECT_LT(covered, 0.8);
    // After rendering, the view model reports the rendered avatar as the cell whose thumbnail
    // changed.
    EXPECT_EQ(model->updateThubnalImageCell(), requests[0].avatar);

    // The next request still arrives after the good one. The broken model writes no thumbnail, and
    // no element is left queued.
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));
    ASSERT_EQ(requests[1].avatar.identifier, "broken");
    renderRequest(renderer.get(), *model, requests[1]);
    EXPECT_FALSE(fs::exists(avatarsDirectory() / "broken" / "thumbnail.png"));
    EXPECT_EQ(model->nextElementManager().nextElement(), std::nullopt);  // moved on
}

// With a null renderer, both requests are still handed out and the queue drains. No thumbnail is
// written.
TEST_F(AvatarThumbnailTest, WithoutARendererTheListGoesOnWithoutThumbnails) {
    addAvatar("good", assets.avatar());
    addAvatar("other", assets.avatar());
    auto model = shownModel(4);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));
    renderRequest(nullptr, *model, requests[0]);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));
    renderRequest(nullptr, *model, requests[1]);
    EXPECT_EQ(model->nextElementManager().nextElement(), std::nullopt);
    EXPECT_FALSE(fs::exists(avatarsDirectory() / "good" / "thumbnail.png"));
}

}  // namespace
