#pragma once
// The state a writer shares with its inputs: status, session start and the muxer that
// every input's packets go through. Never included by a public header.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/detail/ffmpeg.h"
#include "platform/media/movie_writer.h"
#include "platform/storage/staged_file.h"

namespace platform::media::detail {

struct WriterCore {
    WriterCore(std::filesystem::path url, AVFormatContext* context);
    ~WriterCore();

    const std::filesystem::path url;

    MovieWriter::Status status() const;
    std::optional<Error> error() const;
    std::optional<MediaTime> sessionStart() const;
    void setSessionStart(MediaTime time);
    bool isWriting() const { return status() == MovieWriter::Status::writing; }
    void registerInput(const std::shared_ptr<MovieWriterInput>& input);

    // Muxer side. Streams are added before the file is opened.
    Result<int> addStream(const AVCodecParameters* parameters, AVRational timeBase);
    AVRational streamTimeBase(int index) const;
    bool supports(AVMediaType type) const;
    Status openFile(int32_t movieTimeScale, int32_t videoTrackTimeScale);
    // Takes the packet's reference; the packet is in its stream's time base.
    Status writePacket(AVPacket* packet);
    // The end of the latest packet written so far, relative to the session start.
    MediaTime movieEnd() const;

    // Terminal steps: the first one wins. complete() and cancel() are atomic with each other
    // and with openFile(): a cancellation leaves no file, whichever thread is in which step.
    void failWith(Error error);
    void complete();  // trailer, close, move into place
    void cancel();    // close and remove

  private:
    // False when the writer had already ended.
    bool setTerminal(MovieWriter::Status status, std::optional<Error> error);
    // Closes the file and removes it unless it was committed.
    void closeFile();
    void closeFileLocked();  // the same, muxMutex_ held
    void wakeInputs();

    mutable std::mutex mutex_;
    MovieWriter::Status status_ = MovieWriter::Status::unknown;
    std::optional<Error> error_;
    std::optional<MediaTime> sessionStart_;
    std::vector<std::weak_ptr<MovieWriterInput>> inputs_;

    mutable std::mutex muxMutex_;  // the format context and the file
    AVFormatContext* context_;
    std::optional<storage::StagedFile> staged_;  // where the movie grows until it is complete
    bool fileOpen_ = false;
    bool headerWritten_ = false;
    MediaTime movieEnd_ = MediaTime::zero();
};

}  // namespace platform::media::detail
