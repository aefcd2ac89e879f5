#include "recorder/ScanStorage/sequence_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "platform/image/convert.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "recorder/Core/environment.h"
#include "recorder/ScanStorage/depth_data_storage.h"
#include "recorder/ScanStorage/rgb_data_storage.h"
#include "recorder/Sensors/motion_sources.h"
#include "recorder/Utils/pixel_buffer_internal.h"

namespace qv7 {

namespace fs = std::filesystem;
namespace image = platform::image;

// The outcomes of one finish; the completion runs once, when the last expected storer has
// reported.
struct Join {
    std::mutex mutex;
    bool expectsDepth = false;
    std::optional<bool> didFinishRGB;
    std::optional<bool> didFinishDepth;
    QV7SequenceStore::Completion completion;

    void report() {
        QV7SequenceStore::Completion run;
        std::optional<QV7RecordError> outcome;
        {
            std::lock_guard lock(mutex);
            if (!completion || !didFinishRGB) return;
            if (expectsDepth && !didFinishDepth) return;
            const bool rgb = *didFinishRGB;
            const bool depth = expectsDepth ? *didFinishDepth : true;
            if (!rgb && !depth) {
                outcome = QV7RecordError::recordError;
            } else if (!rgb) {
                outcome = QV7RecordError::rgbRecordError;
            } else if (!depth) {
                outcome = QV7RecordError::depthRecordError;
            }
            run = std::move(completion);
            completion = nullptr;
        }
        run(outcome);
    }
};

namespace {

// Plain write replacing the file; failures are only logged.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) spdlog::warn("recorder: cannot write {}", path.string());
}

}  // namespace

QV7SequenceStore::StorerFactory QV7SequenceStore::defaultStorers() {
    return {
        [](ImagePixelType type, FrameSize size, FrameSize target) {
            return std::make_unique<RGBDataStorage>(type, size, target);
        },
        [](FrameSize size) { return std::make_unique<DepthDataStorage>(size); },
    };
}

double QV7SequenceStore::motionClockToUnixOffset() {
    const double unix =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return unix - motionClockSeconds();
}

// The store's turn of its folder. `takes` counts the recordings begun under the turn, so that
// a finish lets the folder go only when no new recording began since (a preparation or reset
// run from the finish's completion keeps it).
struct QV7SequenceStore::Folder {
    std::mutex mutex;
    SequenceFolders::Turn turn;
    uint64_t takes = 0;
    bool ended = false;  // endAtExit: nothing is taken any more

    // Lets the turn go unless a recording began since `seen`; the caller drops what it gets
    // back outside the lock.
    SequenceFolders::Turn giveUpAfter(uint64_t seen) {
        std::lock_guard lock(mutex);
        if (takes != seen) return nullptr;
        return std::move(turn);
    }
};

QV7SequenceStore::QV7SequenceStore(std::shared_ptr<QV7Sequence> sequence, bool withDepth,
                                   StorerFactory storers, ClockOffset clockOffset,
                                   SequenceFolders& folders)
    : sequence_(std::move(sequence)),
      withDepth_(withDepth),
      factory_(std::move(storers)),
      clockOffset_(clockOffset ? std::move(clockOffset) : motionClockToUnixOffset),
      folders_(folders),
      folder_(std::make_shared<Folder>()) {}

QV7SequenceStore::~QV7SequenceStore() {
    closeStorersThenLetTheFolderGo();
}

void QV7SequenceStore::closeStorersThenLetTheFolderGo() {
    std::shared_ptr<ImageCameraDataStorer> rgb;
    std::shared_ptr<DepthCameraDataStorer> depth;
    {
        std::lock_guard lock(mutex_);
        rgb = std::move(rgbCompressor_);
        depth = std::move(depthCompressor_);
    }
    // Their queues run out (or drop what a thrown-away take left) and their files close
    // before the folder is the next writer's.
    rgb.reset();
    depth.reset();
    SequenceFolders::Turn turn;
    {
        std::lock_guard lock(folder_->mutex);
        turn = std::move(folder_->turn);
    }
}

void QV7SequenceStore::takeFolder(std::function<void(platform::Status)> ready) {
    bool ended = false;
    bool held = false;
    {
        std::lock_guard lock(folder_->mutex);
        ended = folder_->ended;
        held = folder_->turn != nullptr;
    }
    if (ended) {
        ready(platform::fail("the recorder has ended"));
        return;
    }
    if (held) {
        ready({});
        return;
    }
    folders_.take(sequence_->baseURL(),
                  [folder = std::weak_ptr<Folder>(folder_),
                   ready = std::move(ready)](platform::Result<SequenceFolders::Turn> turn) {
                      if (!turn) {
                          ready(platform::fail(turn.error()));
                          return;
                      }
                      SequenceFolders::Turn unused = std::move(*turn);
                      bool kept = false;
                      if (auto held = folder.lock()) {
                          std::lock_guard lock(held->mutex);
                          if (!held->ended) {
                              held->turn = std::move(unused);
                              kept = true;
                          }
                      }
                      if (!kept) {
                          unused.reset();  // the next writer's, at once
                          ready(platform::fail("the recorder has ended"));
                          return;
                      }
                      ready({});
                  });
}

bool QV7SequenceStore::holdsFolder(SequenceFolders::Turn& taken) {
    {
        std::lock_guard lock(folder_->mutex);
        if (folder_->turn) return true;
        if (folder_->ended) return false;
    }
    auto turn = folders_.tryTake(sequence_->baseURL());
    if (!turn) return false;
    taken = std::move(*turn);
    return true;
}

bool QV7SequenceStore::keepFolder() {
    SequenceFolders::Turn taken;
    if (!holdsFolder(taken)) return false;
    if (!taken) return true;
    std::lock_guard lock(folder_->mutex);
    if (folder_->ended) return false;  // `taken` goes with the return, after the lock
    folder_->turn = std::move(taken);
    ++folder_->takes;
    return true;
}

double QV7SequenceStore::toUnixTime(double motionTime) {
    if (!offset_) offset_ = clockOffset_();
    return motionTime + *offset_;
}

void QV7SequenceStore::prepare(std::optional<FrameSize> depthSize, ImagePixelType pixelType,
                               FrameSize frameSize, FrameSize targetSize) {
    if (!keepFolder()) {
        spdlog::warn("recorder: {} is being written by another recorder: nothing is prepared",
                     sequence_->baseURL().string());
        return;
    }
    std::lock_guard lock(mutex_);
    if (!rgbCompressor_) rgbCompressor_ = factory_.colour(pixelType, frameSize, targetSize);
    if (withDepth_ && !depthCompressor_) {
        if (!depthSize) {
            std::fprintf(stderr, "Need depthSize to record depth video.\n");
            std::abort();
        }
        depthCompressor_ = factory_.depth(*depthSize);
    }
    if (depthCompressor_) {
        if (auto prepared = depthCompressor_->prepareToWrite(sequence_->depth()); !prepared) {
            spdlog::warn("recorder: the depth stream cannot start: {}", prepared.error().message);
        }
    }
    if (rgbCompressor_) {
        if (auto prepared = rgbCompressor_->prepareToWrite(sequence_->rgb()); !prepared) {
            spdlog::warn("recorder: the colour movie cannot start: {}", prepared.error().message);
        }
    }
    state_ = SequenceStorerState::prepared;
}

void QV7SequenceStore::store(const PixelBuffer& rgb, const PixelBuffer& depth, double timestamp) {
    if (!rgb) return;
    std::lock_guard lock(mutex_);
    if (state_ != SequenceStorerState::prepared && state_ != SequenceStorerState::recording) {
        return;  // not prepared yet, or the recording is finished
    }
    if (state_ == SequenceStorerState::prepared) {
        saveFirstFrame(rgb);
        state_ = SequenceStorerState::recording;
    }
    if (rgbCompressor_ && !rgbCompressor_->append(rgb)) {
        ++droppedFrames_;
        return;
    }
    timeLogger_.append(toUnixTime(timestamp));
    if (!depth) return;
    if (depthCompressor_) depthCompressor_->append(depth);
}

void QV7SequenceStore::saveFirstFrame(const PixelBuffer& rgb) {
    if (!previewImage_) return;
    auto buffer = platformBuffer(rgb);
    std::optional<image::Image> picture;
    if (buffer->format() == image::PixelFormat::yCbCr420BiPlanar) {
        if (auto converted = argbFromYCbCr(*buffer)) {
            auto argb = image::PixelBuffer::create(converted->width, converted->height,
                                                   image::PixelFormat::argb32);
            if (argb && copyInto(*converted, *argb)) picture = image::imageFromPixelBuffer(*argb);
        }
    } else {
        picture = image::imageFromPixelBuffer(*buffer);
    }
    if (!picture) {
        spdlog::warn("recorder: the first frame cannot be made a picture");
        return;
    }
    auto jpeg = picture->encodeJPEG(80);
    if (!jpeg) return;
    writeFile(*previewImage_, std::string(jpeg->begin(), jpeg->end()));
}

void QV7SequenceStore::saveCameraParameters() {
    if (cameraParameters_) writeFile(sequence_->calibrationInfo(), *cameraParameters_);
}

void QV7SequenceStore::saveVersionInfo() {
    const RecorderHost host = currentHost();
    nlohmann::json info{
        {"version", host.version}, {"build", host.build}, {"bundleId", host.bundleIdentifier}};
    writeFile(sequence_->versionInfo(), info.dump());
}

void QV7SequenceStore::saveUserData() {
    // Without a height (no frame ever prepared the store) there is nothing true to write.
    if (!height_) return;
    writeFile(sequence_->height(), nlohmann::json{{"height", *height_}}.dump());
}

void QV7SequenceStore::saveSensorData() {
    auto thermal = encodeRecords(thermalData_);
    if (!thermal) return;
    writeFile(sequence_->thermal(), *thermal);
    auto gyroscope = encodeRecords(gyroscopeData_);
    if (!gyroscope) return;
    writeFile(sequence_->gyroscope(), *gyroscope);
    auto accelerometer = encodeRecords(accelerometerData_);
    if (!accelerometer) return;
    writeFile(sequence_->accelerometer(), *accelerometer);
    thermalData_.clear();
    gyroscopeData_.clear();
    accelerometerData_.clear();
}

// The outcome of a recording's one finish, handed to every completion that asks for it.
struct QV7SequenceStore::Finishing {
    std::mutex mutex;
    bool done = false;
    std::optional<QV7RecordError> outcome;
    std::vector<Completion> waiting;
    // The store's folder, let go once the completions have run (unless a new recording
    // began from one of them: `takes` is the count seen when the finish began).
    std::weak_ptr<Folder> folder;
    uint64_t takes = 0;

    void add(Completion completion) {
        if (!completion) return;
        std::optional<QV7RecordError> known;
        {
            std::lock_guard lock(mutex);
            if (!done) {
                waiting.push_back(std::move(completion));
                return;
            }
            known = outcome;
        }
        completion(known);
    }

    void complete(std::optional<QV7RecordError> error) {
        std::vector<Completion> run;
        {
            std::lock_guard lock(mutex);
            done = true;
            outcome = error;
            run.swap(waiting);
        }
        for (auto& completion : run) completion(error);
        run.clear();  // what the completions hold goes first
        // The take is the host's now: the folder is the next writer's.
        if (auto held = folder.lock()) held->giveUpAfter(takes).reset();
    }
};

void QV7SequenceStore::finish(Completion completion) {
    auto finishing = std::make_shared<Finishing>();
    auto join = std::make_shared<Join>();
    std::shared_ptr<ImageCameraDataStorer> rgb;
    std::shared_ptr<DepthCameraDataStorer> depth;
    bool storedFrames = false;
    bool prepared = false;
    std::shared_ptr<Finishing> first;
    {
        std::lock_guard lock(mutex_);
        first = finishing_;
        if (!first) {
            finishing_ = finishing;
            finishing->folder = folder_;
            {
                std::lock_guard folderLock(folder_->mutex);
                finishing->takes = folder_->takes;
            }
            finishing->add(std::move(completion));
            storedFrames = state_ == SequenceStorerState::recording;
            prepared = state_ == SequenceStorerState::prepared;
            state_ = SequenceStorerState::finished;
            if (storedFrames || prepared) {
                rgb = rgbCompressor_;
                depth = depthCompressor_;
            }
            if (droppedFrames_ > 0) {
                spdlog::warn("recorder: {}: {} frames were dropped, the colour encoder was behind",
                             sequence_->baseURL().string(), droppedFrames_);
            }
            if (storedFrames) {
                saveCameraParameters();
                timeLogger_.save(sequence_->timestamps().string());
                saveVersionInfo();
                saveUserData();
                saveSensorData();
            }
        }
    }
    if (first) {
        // A second stop: the files are those of the first finish and stay as they are.
        first->add(std::move(completion));
        return;
    }
    if (!storedFrames) {
        // No frame reached the store since it was made or reset: there is no movie, and no
        // file is written. Storers that were prepared close their empty files, which then go,
        // so the folder is left as the reset left it.
        join->completion = [finishing, prepared,
                            sequence = sequence_](std::optional<QV7RecordError>) {
            for (const auto& file : {sequence->rgb(), sequence->depth()}) {
                if (!prepared) break;
                if (auto removed = platform::storage::removeItem(file); !removed) {
                    spdlog::warn("recorder: cannot delete {}: {}", file.string(),
                                 removed.error().message);
                }
            }
            finishing->complete(QV7RecordError::rgbRecordError);
        };
    } else {
        join->completion = [finishing](std::optional<QV7RecordError> error) {
            finishing->complete(error);
        };
    }
    join->expectsDepth = depth != nullptr;
    if (!rgb) {
        {
            std::lock_guard lock(join->mutex);
            join->expectsDepth = false;
            join->didFinishRGB = false;
        }
        if (depth) depth->finish([](bool) {});
        join->report();
        return;
    }
    if (depth) {
        depth->finish([join](bool ok) {
            {
                std::lock_guard lock(join->mutex);
                join->didFinishDepth = ok;
            }
            join->report();
        });
    }
    rgb->finish([join](bool ok, std::optional<platform::Error> error) {
        if (error) spdlog::warn("recorder: the colour movie failed: {}", error->message);
        {
            std::lock_guard lock(join->mutex);
            join->didFinishRGB = ok;
        }
        join->report();
    });
}

void QV7SequenceStore::reset() {
    SequenceFolders::Turn taken;  // let go after the lock
    const bool mine = holdsFolder(taken);
    bool ended = false;
    {
        std::lock_guard lock(folder_->mutex);
        ended = folder_->ended;
    }
    std::lock_guard lock(mutex_);
    forgetRecording();
    if (mine) {
        deleteEntries();
    } else if (!ended) {  // (once ended, the process is exiting: nothing is logged any more)
        spdlog::info("recorder: {} is being written by another recorder: its files stay",
                     sequence_->baseURL().string());
    }
}

bool QV7SequenceStore::throwAwayUnfinished() {
    SequenceFolders::Turn taken;  // let go after the lock
    const bool mine = holdsFolder(taken);
    std::lock_guard lock(mutex_);
    if (state_ == SequenceStorerState::finished) return false;
    forgetRecording();
    if (mine) deleteEntries();
    return true;
}

void QV7SequenceStore::endAtExit() {
    {
        std::lock_guard lock(folder_->mutex);
        folder_->ended = true;
    }
    // A finish in progress completes the take; its end lets the folder go.
    if (!throwAwayUnfinished()) return;
    // The take's encoders and files close now.
    closeStorersThenLetTheFolderGo();
}

void QV7SequenceStore::forgetRecording() {
    timeLogger_.clear();
    thermalData_.clear();
    accelerometerData_.clear();
    gyroscopeData_.clear();
    cameraParameters_.reset();
    finishing_.reset();
    offset_.reset();
    droppedFrames_ = 0;
    state_ = SequenceStorerState::unprepared;
    // A recording that was not finished is thrown away: its frames still waiting for the
    // encoders are dropped, not encoded (nothing waits for them either).
    if (rgbCompressor_) rgbCompressor_->discard();
    if (depthCompressor_) depthCompressor_->discard();
}

void QV7SequenceStore::deleteEntries() {
    {
        std::lock_guard lock(folder_->mutex);
        ++folder_->takes;  // a new recording begins here
    }
    // The folder lies inside the recordings root (its recording id and name were checked).
    for (const auto& entry : sequence_->files()) {
        if (auto removed = platform::storage::removeItem(entry); !removed) {
            spdlog::warn("recorder: cannot delete {}: {}", entry.string(), removed.error().message);
            break;
        }
    }
}

platform::Status QV7SequenceStore::checkWritable() const {
    const fs::path folder = sequence_->baseURL();
    if (auto made = platform::storage::createFolders(folder); !made) return made;
    // Dropped without a commit, the probe is removed at once.
    auto probe = platform::storage::StagedFile::create(folder / "write-check");
    if (!probe) return platform::fail(probe.error());
    return {};
}

void QV7SequenceStore::setHeight(std::optional<int> height) {
    std::lock_guard lock(mutex_);
    height_ = height;
}
void QV7SequenceStore::setPreviewImage(std::optional<fs::path> location) {
    std::lock_guard lock(mutex_);
    previewImage_ = std::move(location);
}
void QV7SequenceStore::setCameraParameters(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    cameraParameters_ = std::move(text);
}
void QV7SequenceStore::appendAccelerometer(const AccelerometerData& data) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;  // the recording is finished
    AccelerometerData stamped = data;
    stamped.timestamp = toUnixTime(data.timestamp);
    accelerometerData_.push_back(stamped);
}
void QV7SequenceStore::appendGyroscope(const GyroscopeData& data) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    GyroscopeData stamped = data;
    stamped.timestamp = toUnixTime(data.timestamp);
    gyroscopeData_.push_back(stamped);
}
void QV7SequenceStore::appendThermal(const ThermalData& data) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    thermalData_.push_back(data);
}

int QV7SequenceStore::droppedFrames() const {
    std::lock_guard lock(mutex_);
    return droppedFrames_;
}

SequenceStorerState QV7SequenceStore::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace qv7
