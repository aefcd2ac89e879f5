#pragma once
// MovieAsset: a movie or sound file and its tracks, loaded once, in the background or on
// the caller's thread. Readers (MovieReader) take their samples from it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/format_description.h"
#include "platform/media/media_types.h"

namespace platform::media {

struct AssetTrack {
    std::filesystem::path assetURL;
    int trackID = -1;  // the track's position in the file
    MediaType mediaType = MediaType::data;
    // What the track's samples are; empty for a track this layer cannot describe.
    std::vector<FormatDescription> formatDescriptions;
    MediaTime duration;
    double nominalFrameRate = 0;  // video only
};

class MovieAsset : public std::enable_shared_from_this<MovieAsset> {
  public:
    enum class LoadStatus { unknown, loading, loaded, failed };

    static std::shared_ptr<MovieAsset> make(std::filesystem::path url);

    const std::filesystem::path& url() const { return url_; }

    // Reads the tracks on a background queue and then runs the completion there. An asset
    // that has loaded (or failed to) is not read again.
    void loadTracks(std::function<void()> completion);
    // Reads the tracks on the calling thread.
    Status loadTracksNow();
    // How loading went; `error` gets the reason of a failure.
    LoadStatus statusOfTracks(std::optional<Error>* error = nullptr) const;

    // None until loaded.
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracks(MediaType type) const;
    MediaTime duration() const;

  private:
    explicit MovieAsset(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path url_;
    mutable std::mutex mutex_;
    LoadStatus status_ = LoadStatus::unknown;
    std::optional<Error> error_;
    std::vector<AssetTrack> tracks_;
    MediaTime duration_;
};

using MovieAssetPtr = std::shared_ptr<MovieAsset>;

}  // namespace platform::media
