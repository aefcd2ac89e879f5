// ctest-label: recorder
// One writer per sequence folder: turns come in the order they were asked for and pass on, on
// the thread that lets go, as each goes; a folder locked by another holder (as by another
// process) is refused at once; and a sequence store writes its folder only with its turn.
#include "recorder/ScanStorage/sequence_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/file_lock.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/ScanStorage/sequence_store.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using Turn = SequenceFolders::Turn;

// Checks SequenceFolders, which grants one writer at a time per folder. take calls its callback at
// once with a Turn if the folder is free, queues it otherwise, and answers at once with an EBUSY
// error if another file lock holds the folder; tryTake never waits. A Turn releases the folder
// when reset, and the next queued callback then runs on the thread that released it. Paths are
// compared after normalising, so spellings of the same folder share one queue. The last test shows
// that a QV7SequenceStore writes or clears its folder only while it holds the turn, which it asks
// for through takeFolder.
class SequenceFoldersTest : public test::RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        folder_ = documents() / "sequence";
        fs::create_directories(folder_);
    }
    fs::path folder_;
};

TEST_F(SequenceFoldersTest, TurnsComeInTheOrderAskedForAndPassOnAsEachGoes) {
    SequenceFolders folders;
    std::vector<std::string> log;
    // These start empty and are filled in by the callbacks.
    Turn first, second, third;
    folders.take(folder_, [&](platform::Result<Turn> turn) {
        ASSERT_TRUE(turn);
        first = *turn;
        log.push_back("first");
    });
    EXPECT_EQ(log, std::vector<std::string>{"first"}) << "a free folder is taken at once";
    // tryTake fails while the folder is held, and it does not queue.
    EXPECT_FALSE(folders.tryTake(folder_));
    folders.take(folder_, [&](platform::Result<Turn> turn) {
        ASSERT_TRUE(turn);
        second = *turn;
        log.push_back("second");
    });
    // The same folder, written another way.
    folders.take(folder_ / "." / "", [&](platform::Result<Turn> turn) {
        ASSERT_TRUE(turn);
        third = *turn;
        log.push_back("third");
    });
    // The second and third requests are waiting.
    EXPECT_EQ(log.size(), 1u);

    // The turn is released on another thread, and second's callback runs there before join
    // returns, so the log is already updated below.
    std::thread([turn = std::move(first)]() mutable { turn.reset(); }).join();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    second.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
    // The third request now holds the folder.
    EXPECT_FALSE(folders.tryTake(folder_));
    third.reset();
    EXPECT_FALSE(folders.isHeld(folder_));
    EXPECT_TRUE(folders.tryTake(folder_));
}

TEST_F(SequenceFoldersTest, AFolderLockedByAnotherHolderIsRefusedAtOnce) {
    SequenceFolders folders;
    // Another process's recorder locks the folder this way.
    auto elsewhere = platform::storage::FileLock::tryAcquireFolder(folder_);
    // Both the call and the lock itself succeeded.
    ASSERT_TRUE(elsewhere && elsewhere->has_value());
    std::optional<platform::Result<Turn>> answer;
    folders.take(folder_, [&](platform::Result<Turn> turn) { answer = std::move(turn); });
    ASSERT_TRUE(answer.has_value()) << "a refusal comes at once";
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().code, EBUSY);
    // A refused request leaves nothing queued or held.
    EXPECT_FALSE(folders.isHeld(folder_));
    EXPECT_FALSE(folders.tryTake(folder_));

    elsewhere->reset();
    // Once the other holder lets go, the folder can be taken.
    EXPECT_TRUE(folders.tryTake(folder_));
}

TEST_F(SequenceFoldersTest, AStoreWritesItsFolderOnlyWithItsTurn) {
    auto recording = QV7ScanRecording::make(false);
    const auto sequence = recording->sequences()[0];
    // An offset of zero keeps the timestamps as they are given.
    const auto keepTimes = [] { return 0.0; };
    QV7SequenceStore first(
        sequence, false, test::countingStorers(std::make_shared<test::StoredFrames>()), keepTimes);
    first.setHeight(180);
    first.setPreviewImage(sequence->firstFrame());
    first.prepare(std::nullopt, ImagePixelType::bgra, FrameSize{96, 128}, FrameSize{96, 128});
    first.store(PixelBuffer::create(96, 128, PixelFormat::bgra32), {}, 1.0);
    // The preview file shows the first store was able to write.
    ASSERT_TRUE(fs::exists(sequence->firstFrame()));

    QV7SequenceStore second(
        sequence, false, test::countingStorers(std::make_shared<test::StoredFrames>()), keepTimes);
    second.reset();
    // Without the turn, reset leaves the first store's files alone.
    EXPECT_TRUE(fs::exists(sequence->firstFrame())) << "a reset without the turn deleted a file";
    second.prepare(std::nullopt, ImagePixelType::bgra, FrameSize{96, 128}, FrameSize{96, 128});
    // Without the turn, prepare does nothing.
    EXPECT_EQ(second.state(), SequenceStorerState::unprepared);

    std::optional<bool> ready;
    second.takeFolder([&](const platform::Status& taken) { ready = static_cast<bool>(taken); });
    EXPECT_FALSE(ready.has_value()) << "the turn came while the first store writes";
    bool completed = false;
    // The checks inside the completion show that the turn passes to the second store only after
    // the first store's finish has reported, and that both happen before finish returns here.
    first.finish([&](std::optional<QV7RecordError> error) {
        EXPECT_FALSE(error);
        EXPECT_FALSE(ready.has_value()) << "the turn passed before the first finish reported";
        EXPECT_TRUE(fs::exists(sequence->timestamps()));
        completed = true;
    });
    ASSERT_TRUE(completed);
    ASSERT_TRUE(ready.has_value());
    EXPECT_TRUE(*ready);

    second.reset();
    EXPECT_TRUE(sequence->files().empty()) << "the store with the turn resets the folder";
}

}  // namespace
}  // namespace qv7
