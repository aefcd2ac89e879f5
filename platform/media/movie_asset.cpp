/*
 * Loads a file's stream list once and hands out copies of it under the asset's mutex. loadTracks
 * runs loadTracksNow on a global queue. loadTracksNow opens the file, builds one AssetTrack per
 * stream and records loaded or failed; after that, every call returns the recorded outcome without
 * opening the file again.
 */
#include "platform/media/movie_asset.h"

#include "platform/dispatch/queue.h"
#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

std::shared_ptr<MovieAsset> MovieAsset::make(std::filesystem::path url) {
    return std::shared_ptr<MovieAsset>(new MovieAsset(std::move(url)));
}

void MovieAsset::loadTracks(std::function<void()> completion) {
    // Capturing shared_from_this keeps the asset alive until the task has run. The load result is
    // dropped here and is read later through statusOfTracks.
    dispatch::globalQueue()->async([self = shared_from_this(), completion = std::move(completion)] {
        (void)self->loadTracksNow();
        if (completion) completion();
    });
}

Status MovieAsset::loadTracksNow() {
    {
        std::lock_guard lock(mutex_);
        if (status_ == LoadStatus::loaded) return {};
        if (status_ == LoadStatus::failed) return fail(*error_);
        status_ = LoadStatus::loading;
    }
    // The file is opened with the lock released, so status and track queries do not wait on file
    // reading; meanwhile they see loading.
    auto input = detail::openInput(url_);
    std::lock_guard lock(mutex_);
    if (!input) {
        status_ = LoadStatus::failed;
        error_ = input.error();
        return fail(input.error());
    }
    AVFormatContext* context = input->get();
    tracks_.clear();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        AssetTrack track;
        track.assetURL = url_;
        // The ID is the stream's index, the same number that MovieReader checks against the stream
        // count and that ReaderCore matches to packets.
        track.trackID = static_cast<int>(i);
        track.mediaType = detail::mediaTypeOf(stream->codecpar->codec_type);
        // A stream with no identified codec gets no description, so its formatDescriptions stays
        // empty.
        if (stream->codecpar->codec_id != AV_CODEC_ID_NONE) {
            track.formatDescriptions.push_back(
                detail::describeParameters(stream->codecpar, stream->time_base));
        }
        if (stream->duration != AV_NOPTS_VALUE)
            track.duration = detail::timeOf(stream->duration, stream->time_base);
        // A zero denominator means there is no known average rate, so the rate stays 0.
        if (track.mediaType == MediaType::video && stream->avg_frame_rate.den > 0) {
            track.nominalFrameRate = av_q2d(stream->avg_frame_rate);
        }
        tracks_.push_back(std::move(track));
    }
    // The container duration is in AV_TIME_BASE units, not in any one stream's time base.
    if (context->duration != AV_NOPTS_VALUE)
        duration_ = detail::timeOf(context->duration, AV_TIME_BASE_Q);
    status_ = LoadStatus::loaded;
    return {};
}

MovieAsset::LoadStatus MovieAsset::statusOfTracks(std::optional<Error>* error) const {
    std::lock_guard lock(mutex_);
    if (error) *error = error_;
    return status_;
}

std::vector<AssetTrack> MovieAsset::tracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

std::vector<AssetTrack> MovieAsset::tracks(MediaType type) const {
    std::vector<AssetTrack> matching;
    for (auto& track : tracks()) {
        if (track.mediaType == type) matching.push_back(track);
    }
    return matching;
}

MediaTime MovieAsset::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

}  // namespace platform::media
