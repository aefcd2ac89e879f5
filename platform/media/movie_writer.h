#pragma once
// MovieWriter: writes a movie file (MP4 or QuickTime) from the samples of its inputs.
//
//   auto writer = MovieWriter::make(url, MovieFileType::mp4());     // fails, never aborts
//   writer->add(videoInput); writer->add(audioInput);
//   writer->startWriting(); writer->startSession(MediaTime::zero());
//   ... inputs are fed from their own queues ...
//   writer->finishWriting([&] { writer->status(), writer->error() });
//
// The movie is written into a private file beside `url` and moved to `url` only once it is
// complete, so two writers never touch one file and nobody sees half a movie; a failed or
// cancelled writer leaves nothing behind. Packets of all inputs go through one interleaving
// muxer under a lock. Every packet carries its duration, so the last frame counts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/media_types.h"
#include "platform/media/movie_writer_input.h"

namespace platform::media {

class MovieWriter {
  public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Fails when the file type is unknown or the folder of `url` is missing or not writable.
    static Result<std::shared_ptr<MovieWriter>> make(std::filesystem::path url,
                                                     MovieFileType fileType);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const std::filesystem::path& outputURL() const;
    const MovieFileType& fileType() const { return fileType_; }
    std::vector<MediaType> availableMediaTypes() const;

    bool canApply(const VideoSettings& settings) const;
    bool canApply(const AudioSettings& settings) const;
    bool canAdd(const MovieWriterInputPtr& input) const;
    // Only before writing starts; an input belongs to one writer.
    bool add(const MovieWriterInputPtr& input);
    const std::vector<MovieWriterInputPtr>& inputs() const { return inputs_; }

    // The time scale of the movie as a whole (600 unless set); before writing starts.
    void setMovieTimeScale(int32_t timeScale);
    int32_t movieTimeScale() const { return movieTimeScale_; }
    // The time scale the container keeps for video tracks; by default the container picks a
    // multiple of the movie time scale. Before writing starts.
    void setVideoTrackTimeScale(int32_t timeScale);

    // Opens the encoders and the file and writes the header. False with error() set when
    // anything fails; the status is then failed.
    bool startWriting();
    // Sample times are written relative to this time; appends before it are refused.
    void startSession(MediaTime sourceTime);
    // Marks every input finished, drains the encoders, completes the file and moves it into
    // place. The completion runs on a background queue once the status is completed or
    // failed (or at once there when the writer was not writing); that work holds no part of
    // the writer any more, so a completion that lets the writer go closes its encoders.
    void finishWriting(std::function<void()> completion);
    // Stops at once and removes what was written (as abandon()), then waits until the inputs'
    // encoders have ended the samples they were given. Not from an input's request block.
    void cancelWriting();
    // Stops at once and removes what was written, without waiting for the encoders: any
    // thread, at any time (before writing starts, while inputs append, while finishWriting's
    // work runs). Once it returns nothing of this movie is at the output address or beside it,
    // and nothing will be: a writer not yet started never starts, a finish under way moves
    // nothing into place, the encoders write nothing more (a sample under way ends on its
    // input's queue). A movie already completed stays: the status says which it was.
    void abandon();

    Status status() const;
    std::optional<Error> error() const;

  private:
    MovieWriter(std::shared_ptr<detail::WriterCore> core, MovieFileType fileType);

    std::shared_ptr<detail::WriterCore> core_;
    MovieFileType fileType_;
    std::vector<MovieWriterInputPtr> inputs_;
    int32_t movieTimeScale_ = 600;
    int32_t videoTrackTimeScale_ = 0;  // 0: the container's choice
    bool finishing_ = false;
};

std::string_view toString(MovieWriter::Status status);

}  // namespace platform::media
