#pragma once
// QV7SequenceStore: writes one sequence folder while the recorder records. It owns a colour
// storer and, when depth is recorded, a depth storer; it writes the first stored colour frame
// as "first.jpg", keeps one timestamp line per stored frame and the sensor records of the
// recording, and when the recording stops writes the side files, finishes both storers and
// reports one outcome.
//
//   QV7SequenceStore store(sequence, /*withDepth=*/true);
//   store.setHeight(180); store.setPreviewImage(sequence->firstFrame());
//   store.prepare(FrameSize{480, 640}, ImagePixelType::bgra, {480, 640}, {1920, 2560});
//   store.store(colour, depth, timestamp);            // for each kept frame
//   store.setCameraParameters(text);
//   store.finish([](std::optional<QV7RecordError> error) { ... });   // once
//   store.reset();                                    // deletes the files, ready again
//
// Threads: prepare and store run on the thread that delivers frames, finish and reset on the
// host's thread, the sensor appends on the sensor logger's thread. Every field is guarded by
// one lock; the storers do their frame work on their own queues, so store returns after
// queueing (the first-frame picture is the one synchronous cost), and nothing waits for an
// encoder while holding the lock: prepare and reset return at once however far behind the
// encoders are. The completion runs exactly once, on whichever storer queue reports last.
//
// A reset throws the recording that was not finished away: the frames of it that still wait
// for the encoders are dropped, not encoded.
//
// Times: frames and motion samples come stamped on the motion clock (seconds since the
// machine started); the files hold seconds since 1970. One offset between the two clocks is
// taken when the recording's first frame or motion sample arrives, and every time of that
// recording is moved by it, so the timeline stays one. Thermal records are stamped in
// seconds since 1970 already.
//
// A frame that the colour storer refuses (its encoder is too far behind) is dropped whole: no
// movie frame, no depth frame, no timestamp line. The finish logs how many were dropped.
//
// Outcomes: both storers succeeded → none; colour failed → rgbRecordError; depth failed →
// depthRecordError; both → recordError. A store that stored no frame since it was made or
// reset (never prepared, or prepared and then finished at once) has no movie: it reports
// rgbRecordError and leaves the folder without files, writing no side file.
//
// One finish per recording: a later finish (a second stop) changes no file and reports the
// outcome of the first, once that is known. Only reset starts a new recording.
//
// One writer per folder (sequence_folders.h): a store writes its sequence's folder only while
// it holds the folder's turn. takeFolder takes it for a preparation, waiting while another
// store of the process holds it; the turn goes once the store's finish has reported (after
// the completions ran: the host takes the files there), as the store ends, or at the
// process's exit (endAtExit). A reset or prepare without the turn takes it when it is free;
// while another store holds it, a reset forgets what was collected but deletes nothing, and a
// prepare prepares nothing.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "qv7/errors.h"
#include "qv7/sensor_data.h"
#include "recorder/ScanStorage/Models/qv7_sequence.h"
#include "recorder/ScanStorage/data_storers.h"
#include "recorder/ScanStorage/sequence_folders.h"
#include "recorder/Sensors/sensor_records.h"

namespace qv7 {

enum class SequenceStorerState { unprepared, prepared, recording, saving, finished };

class QV7SequenceStore {
  public:
    using Completion = std::function<void(std::optional<QV7RecordError>)>;
    // Makes the storers for a preparation; tests and benchmarks swap in their own.
    struct StorerFactory {
        std::function<std::unique_ptr<ImageCameraDataStorer>(ImagePixelType, FrameSize, FrameSize)>
            colour;
        std::function<std::unique_ptr<DepthCameraDataStorer>(FrameSize)> depth;
    };
    static StorerFactory defaultStorers();

    // Seconds to add to a motion-clock time to make it seconds since 1970.
    using ClockOffset = std::function<double()>;
    static double motionClockToUnixOffset();

    QV7SequenceStore(std::shared_ptr<QV7Sequence> sequence, bool withDepth,
                     StorerFactory storers = defaultStorers(),
                     ClockOffset clockOffset = motionClockToUnixOffset,
                     SequenceFolders& folders = processSequenceFolders());
    // Closes the storers (waiting for their queues), then lets the folder go.
    ~QV7SequenceStore();
    QV7SequenceStore(const QV7SequenceStore&) = delete;
    QV7SequenceStore& operator=(const QV7SequenceStore&) = delete;

    // Takes the sequence's folder for this store and calls `ready` once it has it: at once when
    // the store holds it or it is free, otherwise once the store that holds it lets it go, on
    // that thread. Fails when another process records into the folder, or after endAtExit.
    void takeFolder(std::function<void(platform::Status)> ready);

    // Creates the storers once (depth ones only with depth; depth without a depth size is a
    // programming error and stops the process) and prepares them on the sequence's files.
    void prepare(std::optional<FrameSize> depthSize, ImagePixelType pixelType, FrameSize frameSize,
                 FrameSize targetSize);
    // Stores one frame: without a colour frame, or once finished, nothing happens at all.
    void store(const PixelBuffer& rgb, const PixelBuffer& depth, double timestamp);
    void finish(Completion completion);
    // Forgets what was collected and deletes every entry of the sequence folder (stopping at
    // the first that cannot be deleted). The storers stay for the next recording.
    void reset();
    // Resets a recording that was not finished (false: the store is finished, nothing changes),
    // as one step: a finish never runs half-way through it.
    bool throwAwayUnfinished();
    // The process is exiting: a recording that was not finished is thrown away and its storers
    // closed before this returns (their encoders with them), then the folder goes; a finish in
    // progress completes and lets it go. Nothing is prepared or taken afterwards.
    void endAtExit();

    // Whether the sequence's files can be written: the folder is made if missing and a
    // private probe file is created in it and removed. Fails with the file system's error.
    platform::Status checkWritable() const;

    void setHeight(std::optional<int> height);
    void setPreviewImage(std::optional<std::filesystem::path> location);
    // The camera parameters JSON text; the empty text is written as an empty file, none
    // writes no file.
    void setCameraParameters(std::optional<std::string> text);
    void appendAccelerometer(const AccelerometerData& data);
    void appendGyroscope(const GyroscopeData& data);
    void appendThermal(const ThermalData& data);

    SequenceStorerState state() const;
    // Frames dropped since the last reset because the colour encoder was behind.
    int droppedFrames() const;
    const std::shared_ptr<QV7Sequence>& sequence() const { return sequence_; }
    bool withDepth() const { return withDepth_; }

  private:
    // Lets the storers go (their queues end, their files close), then the folder's turn.
    void closeStorersThenLetTheFolderGo();
    void saveFirstFrame(const PixelBuffer& rgb);
    void saveCameraParameters();
    void saveVersionInfo();
    void saveUserData();
    void saveSensorData();
    // A motion-clock time as seconds since 1970; the lock is held.
    double toUnixTime(double motionTime);
    // Forgets the recording and throws its storers' work away; the lock is held.
    void forgetRecording();
    // Deletes the folder's entries; the lock is held, and the folder's turn.
    void deleteEntries();
    // Whether the store holds the folder's turn; when it does not and the folder is free, the
    // turn is taken into `taken`, which the caller lets go once done (outside the lock).
    bool holdsFolder(SequenceFolders::Turn& taken);
    // Keeps the folder's turn, taking it when it is free; false when another holds it.
    bool keepFolder();
    struct Finishing;
    struct Folder;

    const std::shared_ptr<QV7Sequence> sequence_;
    const bool withDepth_;
    const StorerFactory factory_;
    const ClockOffset clockOffset_;
    SequenceFolders& folders_;
    const std::shared_ptr<Folder> folder_;  // the folder's turn, under a lock of its own

    mutable std::mutex mutex_;
    SequenceStorerState state_ = SequenceStorerState::unprepared;
    std::optional<int> height_;
    std::optional<std::filesystem::path> previewImage_;
    std::optional<std::string> cameraParameters_;
    TimeLogger timeLogger_;
    std::shared_ptr<ImageCameraDataStorer> rgbCompressor_;
    std::shared_ptr<DepthCameraDataStorer> depthCompressor_;
    std::vector<ThermalData> thermalData_;
    std::vector<AccelerometerData> accelerometerData_;
    std::vector<GyroscopeData> gyroscopeData_;
    std::optional<double> offset_;  // taken once a recording
    int droppedFrames_ = 0;
    // The finish of this recording, once asked for; later finishes wait for its outcome.
    std::shared_ptr<Finishing> finishing_;
};

}  // namespace qv7
