#pragma once
// RecordSettings: the settings of a movie the app writes and the name of its file. Two
// shared presets serve every production: "scene", the silent recording of the avatar
// dancing, and "video", that recording merged with the dance's sound (the movie the result
// screen plays, saves and shares). Both write into the "records" folder of the caches.
// Both are H.264 at the configured video size; the recording is only read back by the merge,
// which encodes it again, so it is written with x264's fastest preset at a quality high
// enough that the final movie keeps what the "video" settings give it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/config.h"
#include "app/core/filer.h"
#include "platform/media/media_types.h"

namespace korvane {

struct RecordSettings {
    RecordSettings(std::shared_ptr<const URLGeneratorProtocol> urlGenerator, int32_t movieTimeScale,
                   platform::media::MovieFileType aVFileType, std::string videoFilename,
                   platform::Size frameSize,
                   std::optional<platform::media::VideoSettings> avOutputParams,
                   bool expectsMediaDataInRealTime, bool enableAudio);

    std::shared_ptr<const URLGeneratorProtocol> urlGenerator;
    int32_t movieTimeScale;
    platform::media::MovieFileType aVFileType;
    std::string videoFilename;
    platform::Size frameSize;
    std::optional<platform::media::VideoSettings> avOutputParams;
    bool expectsMediaDataInRealTime;
    bool enableAudio;

    // AAC, 2 channels, 44.1 kHz, 192 kbit/s: the same for every movie the app writes.
    const platform::media::AudioSettings& audioParams() const;

    // records/<videoFilename>.<extension of the file type, or "None"> under the generator's
    // folder; the "records" folder is created when missing.
    Result<std::filesystem::path> outputURL() const;
    // 32-bit BGRA at the frame size: the writer's pixel-buffer pool.
    platform::media::PixelBufferAttributes pixelBufferAttributes() const;

    // The presets, each made on first use (from any thread) and shared.
    static const RecordSettings& scene();
    static const RecordSettings& video();
};

// Addresses in the caches folder the app uses at the moment of asking (the presets outlive
// any one folder a test sets up).
class CachesURLGenerator final : public URLGeneratorProtocol {
  public:
    Result<std::filesystem::path> url(const std::string& folder, const std::string& name,
                                      const std::string& extension) const override;
};

}  // namespace korvane
