// Scrolls a two-column grid of 100 picture cells (the avatar grid's section: rows of 234
// points) through the headless surface at 390 × 844 points drawn at 2x, one frame per 12
// points of scroll from the top to the end and back, and prints frames per second. Each cell
// is a rounded card with a gradient picture, a title and a badge, laid out by constraints.
// A second run gives every cell a looping, muted preview clip (made with the ffmpeg tool;
// that run is left out without it) that plays while the cell is on screen, with the main
// loop's work drained every frame.
// Prints the figures; writes the first and a middle frame as PNG when given a folder.
//
//   build/bench/programs/ui_grid_scroll [png-folder]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/collection_helpers.h"
#include "platform/base/cancellable.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/gradient.h"
#include "platform/ui/draw/render/bitmap_context.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/media/player.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/view/gradient_view.h"

// Passed to posix_spawnp so ffmpeg inherits this process's environment.
extern char** environ;

using namespace platform;
using namespace platform::ui;

namespace {

// A grid card whose picture, title and badge exist from construction. The preview view and player
// exist only after startPreview, and loop holds the end-of-clip observation for as long as the
// cell lives.
class CardCell : public CollectionViewCell, public korvane::Registerable {
  public:
    std::shared_ptr<ImageView> picture = std::make_shared<ImageView>();
    std::shared_ptr<Label> title = std::make_shared<Label>();
    std::shared_ptr<Label> badge = std::make_shared<Label>();
    std::shared_ptr<PlayerView> preview;
    std::shared_ptr<Player> player;
    Cancellable loop;

    // A looping, muted clip over the picture.
    void startPreview(const std::filesystem::path& clip) {
        // Added after the picture, so it draws over it, and pinned to the picture's four edges so
        // it covers only the picture area, not the text.
        preview = std::make_shared<PlayerView>();
        preview->setVideoGravity(VideoGravity::resizeAspectFill);
        preview->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView().addSubview(preview);
        LayoutConstraint::activate({
            preview->leadingAnchor().constraintEqualTo(picture->leadingAnchor()),
            preview->trailingAnchor().constraintEqualTo(picture->trailingAnchor()),
            preview->topAnchor().constraintEqualTo(picture->topAnchor()),
            preview->bottomAnchor().constraintEqualTo(picture->bottomAnchor()),
        });
        player = Player::make(PlayerItem::make(clip));
        player->setMuted(true);
        // Keeping the item at its end, together with the seekToZero below, makes the clip loop.
        player->setActionAtItemEnd(ActionAtItemEnd::none);
        loop = player->currentItem()->observeDidPlayToEnd(
            [weak = std::weak_ptr<Player>(player)](const PlayerItemPtr&) {
                if (auto p = weak.lock()) p->seekToZero();
            });
        preview->setPlayer(player);
        player->play();
    }

    CardCell() {
        // With the corner radius of 16 and clipping, the picture's square corners are cut to the
        // card's rounded shape.
        contentView().setBackgroundColor(Color::fromRGBA8(30, 30, 36));
        contentView().setCornerRadius(16);
        contentView().setClipsToBounds(true);
        picture->setContentMode(ContentMode::scaleAspectFill);
        title->setFont(Font::system(17, FontWeight::semibold));
        title->setTextColor(Color::white());
        badge->setFont(Font::system(13, FontWeight::medium));
        badge->setTextColor(Color::white().withAlpha(0.7f));
        for (auto v : std::vector<ViewPtr>{picture, title, badge}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            contentView().addSubview(v);
        }
        View& c = contentView();
        // The picture takes the top three quarters of the card (a 200-point card gets a 150-point
        // picture). The title sits 8 points below it with 12-point insets, and the badge sits 2
        // points below the title.
        LayoutConstraint::activate({
            picture->leadingAnchor().constraintEqualTo(c.leadingAnchor()),
            picture->trailingAnchor().constraintEqualTo(c.trailingAnchor()),
            picture->topAnchor().constraintEqualTo(c.topAnchor()),
            picture->heightAnchor().constraintEqualTo(c.heightAnchor(), 0.75, 0),
            title->leadingAnchor().constraintEqualTo(c.leadingAnchor(), 12),
            title->trailingAnchor().constraintEqualTo(c.trailingAnchor(), -12),
            title->topAnchor().constraintEqualTo(picture->bottomAnchor(), 8),
            badge->leadingAnchor().constraintEqualTo(c.leadingAnchor(), 12),
            badge->topAnchor().constraintEqualTo(title->bottomAnchor(), 2),
        });
    }
};

Image cardPicture(int index) {
    BitmapContext bitmap({160, 176}, 2);
    // index % 10 gives 10 distinct pictures. For example, index 3 gives a top of {0.3, 0.4, 0.7}
    // and a bottom of {0.7, 0.2, 0.3}.
    float hue = static_cast<float>(index % 10) / 10.0f;
    Color top{hue, 0.4f, 1.0f - hue, 1};
    Color bottom{1.0f - hue, 0.2f, hue, 1};
    bitmap.context().drawLinearGradient(Gradient{{top, bottom}, {0, 1}}, {0, 0}, {0, 176});
    // The 60-point oval at (50, 58) has its centre at (80, 88), the middle of the 160 × 176
    // picture.
    bitmap.context().fillPath(BezierPath::oval({50, 58, 60, 60}), Color::white().withAlpha(0.8f));
    return Image::fromBitmap(bitmap.bitmap(), 2);
}

// Plays a cell's preview only while the cell is on screen.
struct PreviewsOnScreen : CollectionViewDelegate {
    void willDisplayCell(CollectionView&, CollectionViewCell& cell, const IndexPath&) override {
        // The cast holds because CardCell is the only cell the grid registers. A cell scrolling on
        // screen resumes its clip, and one leaving it pauses.
        if (auto& player = static_cast<CardCell&>(cell).player) player->play();
    }
    void didEndDisplayingCell(CollectionView&, CollectionViewCell& cell,
                              const IndexPath&) override {
        if (auto& player = static_cast<CardCell&>(cell).player) player->pause();
    }
};

// Makes a 3-second 320 × 568 clip at 30 fps with the ffmpeg tool; false without it.
bool makeClip(const std::filesystem::path& clip) {
    // Generates the clip from ffmpeg's lavfi test source, with no input file; -y overwrites a file
    // left at that path.
    std::vector<std::string> args{
        "ffmpeg",     "-loglevel", "error",    "-y",
        "-f",         "lavfi",     "-i",       "testsrc2=size=320x568:rate=30",
        "-t",         "3",         "-pix_fmt", "yuv420p",
        clip.string()};
    std::vector<char*> argv;
    // The argv pointers point into args's strings, so args must outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns non-zero when ffmpeg cannot be started.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Counts as success only on a normal exit with status 0 and a file actually written.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(clip);
}

void scrollGrid(const std::filesystem::path& pngFolder, const std::filesystem::path& clip) {
    auto& mainLoop = dispatch::main();
    // An empty clip path means the plain run: no previews and no file suffix.
    bool previews = !clip.empty();
    std::string suffix = previews ? "_previews" : "";
    HeadlessSurface surface;
    auto screen = std::make_shared<View>(surface.window().bounds());
    screen->setBackgroundColor(Color::black());
    surface.window().addSubview(screen);
    auto grid = korvane::makeCollectionView(
        *screen, std::make_shared<CompositionalLayout>(korvane::avatarGridSection()),
        {korvane::cellRegistration<CardCell>()}, {});
    // The shared_ptr keeps the delegate alive for the whole function.
    auto onScreen = std::make_shared<PreviewsOnScreen>();
    grid->setDelegate(onScreen);
    std::vector<Image> pictures;
    for (int i = 0; i < 10; ++i) pictures.push_back(cardPicture(i));
    using Source = DiffableDataSource<korvane::Section, int>;
    auto source =
        Source::make(grid, [&](CollectionView& view, const IndexPath& path, const int& item) {
            auto cell = korvane::dequeue<CardCell>(view, path);
            // The 10 pictures are shared by item % 10.
            cell->picture->setImage(pictures[item % pictures.size()]);
            cell->title->setText("Dance " + std::to_string(item + 1));
            // For example, item 45 gives "45 s" (30 + 15) and item 0 gives "30 s".
            cell->badge->setText(std::to_string(30 + item % 30) + " s");
            // A reused cell already has a player, so only cells built for the first time start
            // one.
            if (previews && !cell->player) cell->startPreview(clip);
            return CellPtr(cell);
        });
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) items[i] = i;
    korvane::applySnapshot(items, source.get(), false);
    surface.tick();
    if (previews) mainLoop.runFor(std::chrono::milliseconds(500));  // first pictures
    mainLoop.drain();
    surface.render();
    if (!pngFolder.empty()) (void)surface.writePNG(pngFolder / ("grid_top" + suffix + ".png"));

    double end = grid->maxContentOffset().y;
    std::vector<double> offsets;
    // Steps of 12 points down, then back up from the end. For example, an end of 30 gives 0, 12,
    // 24, 30, 18, 6. The end is reached on the way down only if it is a multiple of 12, and 0 is
    // not revisited on the way back.
    for (double y = 0; y <= end; y += 12) offsets.push_back(y);
    for (double y = end; y >= 0; y -= 12) offsets.push_back(y);

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    double slowest = 0;
    // Each frame drains the main loop's work, moves the grid, advances the surface by 1/60 s and
    // renders, all of it inside the frame's own timing.
    for (size_t i = 0; i < offsets.size(); ++i) {
        auto frameStart = Clock::now();
        mainLoop.drain();
        grid->setContentOffset({0, offsets[i]});
        surface.advance(1.0 / 60);
        surface.render();
        slowest =
            std::max(slowest, std::chrono::duration<double>(Clock::now() - frameStart).count());
        // The quarter point of the offsets falls halfway through the scroll down.
        if (!pngFolder.empty() && i == offsets.size() / 4)
            (void)surface.writePNG(pngFolder / ("grid_middle" + suffix + ".png"));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("ui_grid_scroll%s: %zu frames of a 2-column grid of 100 cells at 390x844 pt, 2x\n",
                suffix.c_str(), offsets.size());
    std::printf("  %.1f fps on average, slowest frame %.1f ms (%.1f fps)\n",
                offsets.size() / seconds, slowest * 1000, 1.0 / slowest);
    std::printf("  cell views: %zu (visible at the end: %zu); %s\n",
                static_cast<size_t>(grid->subviews().size()), grid->visibleCells().size(),
                previews ? "every cell on screen plays a looping muted 320x568 clip"
                         : "no playing previews");
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path pngFolder = argc > 1 ? argv[1] : "";
    // Called before any view or player is made, so this thread becomes the main loop's.
    dispatch::main();
    scrollGrid(pngFolder, {});
    auto clip = std::filesystem::temp_directory_path() /
                ("korvane-grid-preview-" + std::to_string(getpid()) + ".mp4");
    if (!makeClip(clip)) {
        std::printf("ui_grid_scroll_previews: left out, the ffmpeg tool could not make a clip\n");
        return 0;
    }
    scrollGrid(pngFolder, clip);
    std::filesystem::remove(clip);
    return 0;
}
