#pragma once
// MovieReader: reads samples of an asset's tracks through track outputs. An output with
// settings decodes (pictures into pixel buffers of the asked layout, sound into interleaved
// float samples); an output without settings hands out packets as stored, for writing them
// through unchanged. Each output may be read from its own thread; the file is read once,
// and packets of a track whose output lags behind wait in memory (compressed) for it.
//
// Status: reading once started; completed when every output has reached its end; failed
// when the file or a decoder fails; cancelled by cancelReading.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/movie_asset.h"
#include "platform/media/sample_buffer.h"

namespace platform::media {

namespace detail {
struct ReaderCore;
}

// Decoded pictures at the track's size.
struct VideoOutputSettings {
    image::PixelFormat pixelFormat = image::PixelFormat::argb32;
    // Hands out the decoder's own pictures (YUV as the file stores them) instead of pixel
    // buffers in `pixelFormat`: samples without an image buffer, for a video writer input to
    // re-encode without converting to RGB and back (see makeDecodedPictureSample).
    bool decoderPictures = false;
};
// Decoded sound at the track's rate and channel count.
struct AudioOutputSettings {};
using OutputSettings = std::variant<VideoOutputSettings, AudioOutputSettings>;

class MovieReaderTrackOutput {
  public:
    static std::shared_ptr<MovieReaderTrackOutput> make(AssetTrack track,
                                                        std::optional<OutputSettings> settings);
    ~MovieReaderTrackOutput();
    MovieReaderTrackOutput(const MovieReaderTrackOutput&) = delete;
    MovieReaderTrackOutput& operator=(const MovieReaderTrackOutput&) = delete;

    const AssetTrack& track() const { return track_; }
    MediaType mediaType() const { return track_.mediaType; }
    const std::optional<OutputSettings>& outputSettings() const { return settings_; }
    std::string description() const;

    // The next sample, or none at the end of the track, when the reader is not reading
    // (not started, failed or cancelled) or when decoding fails (the reader then fails).
    image::SampleBufferPtr copyNextSampleBuffer();

  private:
    friend class MovieReader;
    struct Decoder;
    MovieReaderTrackOutput(AssetTrack track, std::optional<OutputSettings> settings);

    image::SampleBufferPtr nextStored(detail::ReaderCore& core);
    image::SampleBufferPtr nextDecoded(detail::ReaderCore& core);
    void reachEnd(detail::ReaderCore& core);

    const AssetTrack track_;
    const std::optional<OutputSettings> settings_;
    std::mutex mutex_;  // one reader of this output at a time
    std::shared_ptr<detail::ReaderCore> core_;
    std::unique_ptr<Decoder> decoder_;
    int slot_ = -1;  // the reader's queue of packets for this output
    bool ended_ = false;
};

using MovieReaderTrackOutputPtr = std::shared_ptr<MovieReaderTrackOutput>;

class MovieReader {
  public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // Opens the asset's file; fails when it cannot be opened or read as a movie.
    static Result<std::shared_ptr<MovieReader>> make(MovieAssetPtr asset);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    const MovieAssetPtr& asset() const { return asset_; }
    bool canAdd(const MovieReaderTrackOutputPtr& output) const;
    // Only before reading starts; an output belongs to one reader.
    bool add(const MovieReaderTrackOutputPtr& output);
    const std::vector<MovieReaderTrackOutputPtr>& outputs() const { return outputs_; }

    // Opens the decoders. False with error() set when one cannot be opened.
    bool startReading();
    void cancelReading();

    Status status() const;
    std::optional<Error> error() const;

  private:
    MovieReader(MovieAssetPtr asset, std::shared_ptr<detail::ReaderCore> core);

    MovieAssetPtr asset_;
    std::shared_ptr<detail::ReaderCore> core_;
    std::vector<MovieReaderTrackOutputPtr> outputs_;
};

std::string_view toString(MovieReader::Status status);

}  // namespace platform::media
