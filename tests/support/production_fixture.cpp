/*
 * Builds a production's inputs on disk: the scene fixture files, then a sound file under sounds/,
 * then a loaded avatar made from the fixture's avatar file. runToEnd drives an operation on a
 * queue of its own while the main loop is pumped, and ProgressLog is a mutex-guarded list of
 * reported values.
 */
#include "tests/support/production_fixture.h"

#include "platform/dispatch/operation_queue.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace korvane::test {

ProductionFixture::ProductionFixture(const std::filesystem::path& folder, double soundSeconds,
                                     bool withReference)
    : files(folder, withReference), sound(folder / "sounds" / "sound.mp4") {
    // The sounds folder must exist before the sound file is written into it; makeSoundFile's
    // result is discarded.
    std::filesystem::create_directories(sound.parent_path());
    (void)makeSoundFile(sound, soundSeconds);
    avatar = VirtualObject::make(files.avatar);
    avatar->load();
}

ParsedDanceModel ProductionFixture::dance() const {
    ParsedDanceModel dance;
    dance.id = "dance";
    dance.animationURL = files.dance;
    dance.soundUrl = sound;
    return dance;
}

PreparedScene ProductionFixture::preparedScene() const {
    return {dance(), PreparedScene::productionCopy(*avatar)};
}

std::optional<AsyncOperation::FinishedType> runToEnd(
    const std::shared_ptr<AsyncOperation>& operation) {
    platform::dispatch::OperationQueue queue("test-operation");
    queue.addOperation(operation);
    // The main loop is pumped instead of blocking, so work the operation posts to it can run. On
    // timeout the operation is cancelled and the queue still drained, so nothing runs once the
    // local queue is gone.
    if (!pumpMainUntil([&] { return operation->isFinished(); }, std::chrono::seconds(60))) {
        operation->cancel();
        queue.waitUntilAllOperationsAreFinished();
        return std::nullopt;
    }
    queue.waitUntilAllOperationsAreFinished();
    return operation->state().finishedType;
}

void ProgressLog::add(double value) {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
}

std::vector<double> ProgressLog::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

size_t ProgressLog::count() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

}  // namespace korvane::test
