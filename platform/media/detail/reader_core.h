#pragma once
// The file a reader reads, shared by its outputs: one demuxer under a lock, and the packets
// read ahead for each track that has an output. Never included by a public header.

#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/media/detail/ffmpeg.h"
#include "platform/media/movie_reader.h"

namespace platform::media::detail {

struct ReaderCore {
    explicit ReaderCore(InputPtr input) : input(std::move(input)) {}

    MovieReader::Status status() const;
    std::optional<Error> error() const;
    bool isReading() const { return status() == MovieReader::Status::reading; }

    void watch(int trackID);  // keep the track's packets (before reading starts)
    void startReading(size_t outputCount);
    // The track's next packet in file order; none at the end or on failure.
    std::shared_ptr<SampleBuffer::Packet> nextPacket(int trackID);
    AVRational timeBase(int trackID) const { return input->streams[trackID]->time_base; }
    const AVCodecParameters* parameters(int trackID) const { return input->streams[trackID]->codecpar; }

    void outputEnded();
    void failWith(Error error);
    void cancel();

    InputPtr input;  // the demuxer: read under demuxMutex_

private:
    mutable std::mutex mutex_;
    MovieReader::Status status_ = MovieReader::Status::unknown;
    std::optional<Error> error_;
    size_t outputsLeft_ = 0;

    std::mutex demuxMutex_;
    std::map<int, std::deque<std::shared_ptr<SampleBuffer::Packet>>> waiting_;
    bool endOfFile_ = false;
};

}  // namespace platform::media::detail
