#pragma once
// The file a reader reads, shared by its outputs: one demuxer under a lock, and the packets
// read ahead for each track that has an output. Never included by a public header.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/detail/ffmpeg.h"
#include "platform/media/movie_reader.h"

namespace platform::media::detail {

struct ReaderCore {
    explicit ReaderCore(InputPtr input) : input(std::move(input)) {}

    MovieReader::Status status() const;
    std::optional<Error> error() const;
    bool isReading() const { return status() == MovieReader::Status::reading; }

    // Keeps the track's packets for one more output (before reading starts); returns the
    // output's slot.
    int watch(int trackID);
    void startReading(size_t outputCount);
    // The slot's next packet in file order; none at the end or on failure.
    std::shared_ptr<StoredPacket> nextPacket(int slot);
    AVRational timeBase(int trackID) const { return input->streams[trackID]->time_base; }
    const AVCodecParameters* parameters(int trackID) const {
        return input->streams[trackID]->codecpar;
    }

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
    struct Slot {
        int trackID;
        std::deque<std::shared_ptr<StoredPacket>> waiting;  // read ahead for this output
    };
    std::vector<Slot> slots_;
    bool endOfFile_ = false;
};

}  // namespace platform::media::detail
