// ctest-label: catalogue
#include "app/core/downloads/download_operations.h"

#include <gtest/gtest.h>

#include "app/core/downloads/remove_urls_operation.h"
#include "app/dance/create_parsed_dance_operation.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace korvane;
using platform::Result;
using platform::image::Image;
using Kind = AsyncOperation::FinishedType::Kind;

namespace {

// A producer whose answer the test gives: at once inside start(), or later by deliver().
template <class Protocol, class T>
class ScriptedProducer final : public Protocol {
  public:
    // When synchronous is true, start calls the completion before it returns, like a cache hit.
    // When it is false, the completion is kept until deliver() is called.
    ScriptedProducer(Result<T> result, bool synchronous)
        : result_(std::move(result)), synchronous_(synchronous) {}
    void start(typename Protocol::Completion completion) override {
        if (synchronous_) {
            completion(result_);
        } else {
            pending_ = std::move(completion);
        }
    }
    void cancel() { ++cancels; }  // overrides URLOperationProtocol::cancel where there is one
    // Passes the stored result to the completion kept by an earlier asynchronous start().
    void deliver() { pending_(result_); }
    // Counts cancel calls, so a test can check that cancelling a download reaches its producer
    // exactly once.
    int cancels = 0;

  private:
    Result<T> result_;
    bool synchronous_;
    typename Protocol::Completion pending_;
};

using ScriptedURLProducer = ScriptedProducer<URLOperationProtocol, fs::path>;
using ScriptedImageProducer = ScriptedProducer<ImageOperationProtocol, Image>;

// A 1×1 RGBA picture made of four bytes. The result of fromPixels is dereferenced without a check.
Image picture() {
    return *Image::fromPixels(Image::Layout::rgba8, 1, 1, {1, 2, 3, 4},
                              platform::image::ColorSpace::deviceRGB);
}

// The producer is synchronous, so start() on the returned download finishes at once. The key
// string sets the role the download plays for an assembling operation.
std::shared_ptr<VideoDownloadOperation> videoDownload(Result<fs::path> result,
                                                      const std::string& key) {
    auto producer = std::make_shared<ScriptedURLProducer>(std::move(result), true);
    return std::make_shared<VideoDownloadOperation>(producer, OperationKey<fs::path>{key});
}

// Image downloads always carry the background key, which is how the dance assembly finds its
// picture.
std::shared_ptr<ImageDownloadOperation> imageDownload(Result<Image> result) {
    auto producer = std::make_shared<ScriptedImageProducer>(std::move(result), true);
    return std::make_shared<ImageDownloadOperation>(
        producer, OperationKey<Image>{operation_keys::backgroundDownloadValue});
}

// Reads the kind of finish recorded in the operation's state: success, failure or cancelled.
Kind finishedKind(const AsyncOperation& operation) {
    return operation.state().finishedType.kind;
}

}  // namespace

// A synchronous answer finishes the operation inside start(). The offered value is paired with its
// key, whose raw text is "operation.previewDownloadValue".
TEST(DownloadOperations, CacheHitFinishesInsideStartAndOffersTheValue) {
    auto download =
        videoDownload(fs::path("/cache/preview/abc_v3.mp4"), operation_keys::previewDownloadValue);
    download->start();
    EXPECT_TRUE(download->isFinished());
    EXPECT_FALSE(download->isExecuting());
    EXPECT_EQ(finishedKind(*download), Kind::success);
    auto offered = download->operationValue();
    EXPECT_EQ(offered.key.rawValue, "operation.previewDownloadValue");
    EXPECT_EQ(offered.value, fs::path("/cache/preview/abc_v3.mp4"));
}

// With an asynchronous producer the operation keeps executing after start() until deliver() runs.
// The producer's error message then reaches the finished state unchanged, and no URL is output.
TEST(DownloadOperations, LaterAnswersFinishThenAndErrorsPassUnchanged) {
    auto producer =
        std::make_shared<ScriptedURLProducer>(platform::fail("Cant get such big file"), false);
    auto owner = std::make_shared<VideoDownloadOperation>(
        producer, OperationKey<fs::path>{operation_keys::songDownloadValue});
    owner->start();
    EXPECT_TRUE(owner->isExecuting());
    producer->deliver();
    EXPECT_EQ(finishedKind(*owner), Kind::failure);
    EXPECT_EQ(owner->state().finishedType.error->message, "Cant get such big file");
    EXPECT_FALSE(owner->outputUrl());
}

TEST(DownloadOperations, CancelStopsTheProducerAndDropsTheLateResult) {
    auto producer = std::make_shared<ScriptedURLProducer>(fs::path("/late.mp4"), false);
    auto download = std::make_shared<VideoDownloadOperation>(producer, OperationKey<fs::path>{"k"});
    std::vector<std::string> lines;
    // Every log line goes into a vector. Exactly one line may start with "Operation 🏁", so a
    // cancel followed by a late answer must not log the finish twice.
    AsyncOperation::setLineOutput([&](const std::string& line) { lines.push_back(line); });
    download->start();
    download->cancel();
    EXPECT_EQ(producer->cancels, 1);
    EXPECT_TRUE(download->isFinished());
    EXPECT_EQ(finishedKind(*download), Kind::cancelled);
    producer->deliver();
    // The hook captures the local vector by reference, so it is removed before the vector goes out
    // of scope.
    AsyncOperation::setLineOutput(nullptr);
    // The late delivery after cancel must neither set an output nor change the cancelled kind.
    EXPECT_FALSE(download->outputUrl());
    EXPECT_EQ(finishedKind(*download), Kind::cancelled);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.starts_with("Operation 🏁"); }),
              1);

    // The same rule holds for image downloads: a picture delivered after cancel gives no output
    // image.
    auto image = std::make_shared<ScriptedImageProducer>(picture(), false);
    auto imageDownload = std::make_shared<ImageDownloadOperation>(image, OperationKey<Image>{"k"});
    imageDownload->start();
    imageDownload->cancel();
    EXPECT_EQ(finishedKind(*imageDownload), Kind::cancelled);
    image->deliver();
    EXPECT_FALSE(imageDownload->outputImage());
}

// Each download has already finished before it is added as a dependency. The assembly then picks
// each value by its key when it starts.
TEST(CreateParsedDance, AssemblesTheDanceFromItsFourDownloads) {
    SceneParameters scene;
    scene.avatarScale = 2;
    auto owner = std::make_shared<CreateParsedDanceOperation>("korvane_groove", scene);
    auto background = picture();
    std::vector<std::shared_ptr<AsyncOperation>> downloads{
        videoDownload(fs::path("p.mp4"), operation_keys::previewDownloadValue),
        videoDownload(fs::path("a.fbx"), operation_keys::animationDownloadValue),
        videoDownload(fs::path("s.mp4"), operation_keys::songDownloadValue),
        imageDownload(background)};
    for (auto& download : downloads) {
        download->start();
        owner->addDependency(download);
    }
    owner->start();
    ASSERT_EQ(finishedKind(*owner), Kind::success);
    auto dance = owner->operationValue().value;
    ASSERT_TRUE(dance);
    EXPECT_EQ(owner->operationValue().key.rawValue, "operation.parsedDanceDownloadValue");
    EXPECT_EQ(dance->id, "korvane_groove");
    EXPECT_EQ(dance->previewURL, "p.mp4");
    EXPECT_EQ(dance->animationURL, "a.fbx");
    EXPECT_EQ(dance->soundUrl, "s.mp4");
    // Equal pixel addresses show that the dance holds the downloaded picture's own pixel storage
    // rather than another copy of it.
    EXPECT_EQ(&dance->backgroundImage.pixels(), &background.pixels());
    EXPECT_EQ(dance->sceneParameters, scene);
}

TEST(CreateParsedDance, TheFirstMissingAssetNamesTheFailure) {
    struct Case {
        std::vector<bool> present;  // preview, animation, sound, background
        const char* message;
    };
    // The failure message follows a fixed order of checks: preview first, then sound before
    // animation (the second case lacks both and names sound), then background. The message texts
    // must match exactly, including "cant previewURL" without "get".
    const std::vector<Case> cases{
        {{false, true, true, true}, "CreateParsedDanceOperation cant previewURL"},
        {{true, false, false, true}, "CreateParsedDanceOperation cant get soundURL"},
        {{true, false, true, true}, "CreateParsedDanceOperation cant get animationURL"},
        {{true, true, true, false}, "CreateParsedDanceOperation cant get backgroundImage"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        auto assembly = std::make_shared<CreateParsedDanceOperation>("abc", std::nullopt);
        // Turns a present value into itself and an absent one into a failure, so each case's flags
        // decide which downloads fail.
        auto missing = [](bool present, Result<fs::path> value) {
            return present ? value : Result<fs::path>(platform::fail("download failed"));
        };
        std::vector<std::shared_ptr<AsyncOperation>> downloads{
            videoDownload(missing(testCase.present[0], fs::path("p")),
                          operation_keys::previewDownloadValue),
            videoDownload(missing(testCase.present[1], fs::path("a")),
                          operation_keys::animationDownloadValue),
            videoDownload(missing(testCase.present[2], fs::path("s")),
                          operation_keys::songDownloadValue),
            imageDownload(testCase.present[3] ? Result<Image>(picture())
                                              : platform::fail("no picture"))};
        for (auto& download : downloads) {
            download->start();
            assembly->addDependency(download);
        }
        assembly->start();
        ASSERT_EQ(finishedKind(*assembly), Kind::failure);
        EXPECT_EQ(assembly->state().finishedType.error->message, testCase.message);
        // A failed assembly offers no dance at all.
        EXPECT_FALSE(assembly->outputData());
    }
}

// A preview path given at creation ("own-preview.mp4") is used in place of the one offered by the
// preview download ("offered.mp4").
TEST(CreateParsedDance, AnAddressGivenAtCreationWins) {
    auto assembly = std::make_shared<CreateParsedDanceOperation>("abc", std::nullopt,
                                                                 fs::path("own-preview.mp4"));
    std::vector<std::shared_ptr<AsyncOperation>> downloads{
        videoDownload(fs::path("offered.mp4"), operation_keys::previewDownloadValue),
        videoDownload(fs::path("a"), operation_keys::animationDownloadValue),
        videoDownload(fs::path("s"), operation_keys::songDownloadValue), imageDownload(picture())};
    for (auto& download : downloads) {
        download->start();
        assembly->addDependency(download);
    }
    assembly->start();
    ASSERT_TRUE(assembly->outputData());
    EXPECT_EQ(assembly->outputData()->previewURL, "own-preview.mp4");
}

// The operation deletes a file and a non-empty folder with its subfolders, skips a path that does
// not exist, still finishes as success and reports progress 0.
TEST(RemoveURLs, RemovesWhatIsThereAndAlwaysSucceeds) {
    korvane::test::TempHome home;
    ASSERT_TRUE(platform::storage::writeAtomically(home.root() / "a.mp4", std::string("a")));
    ASSERT_TRUE(platform::storage::createFolders(home.root() / "folder/inner"));
    auto remove = std::make_shared<RemoveURLsOperation>(std::vector<fs::path>{
        home.root() / "a.mp4", home.root() / "missing", home.root() / "folder"});
    remove->start();
    EXPECT_EQ(finishedKind(*remove), Kind::success);
    EXPECT_FALSE(fs::exists(home.root() / "a.mp4"));
    EXPECT_FALSE(fs::exists(home.root() / "folder"));
    EXPECT_EQ(remove->currentProgress(), 0);
}
