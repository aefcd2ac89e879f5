/*
 * Builds the two shared recording presets from the configured video size, and resolves each
 * movie's output path through a URL generator. makePreset fills H.264 video settings at that size
 * and adds the fast intermediate preset and quality only for the scene recording. It wraps them in
 * RecordSettings with a caches-folder generator, an MP4 file type, real-time input and audio
 * turned on. outputURL passes the records folder, the filename and the file type's extension to
 * the generator. CachesURLGenerator hands each request to a Filer for the caches directory.
 */
#include "app/dance/record_settings.h"

namespace korvane {

namespace image = platform::image;
namespace media = platform::media;

namespace {

const char* const kRecordsFolder = "records";

// The intermediate recording: fast to write, close to lossless for the merge to read.
constexpr const char* kIntermediatePreset = "ultrafast";
constexpr int kIntermediateQuality = 14;

// Config::shared().videoSize is read each time this runs, so a preset takes the size in effect
// when it is first used. scene() and video() keep their result, so a later change of the
// configured size does not reach them.
RecordSettings makePreset(const std::string& name, bool intermediate) {
    const platform::Size size = Config::shared().videoSize;
    media::VideoSettings video;
    video.codec = media::VideoCodec::h264;
    video.width = static_cast<int>(size.width);
    video.height = static_cast<int>(size.height);
    // Only the scene recording sets preset and quality; the video preset leaves both at the
    // VideoSettings defaults.
    if (intermediate) {
        video.preset = kIntermediatePreset;
        video.quality = kIntermediateQuality;
    }
    return RecordSettings(std::make_shared<CachesURLGenerator>(), 600, media::MovieFileType::mp4(),
                          name, size, video, true, true);
}

}  // namespace

RecordSettings::RecordSettings(std::shared_ptr<const URLGeneratorProtocol> urlGenerator,
                               int32_t movieTimeScale, media::MovieFileType aVFileType,
                               std::string videoFilename, platform::Size frameSize,
                               std::optional<media::VideoSettings> avOutputParams,
                               bool expectsMediaDataInRealTime, bool enableAudio)
    : urlGenerator(std::move(urlGenerator)),
      movieTimeScale(movieTimeScale),
      aVFileType(std::move(aVFileType)),
      videoFilename(std::move(videoFilename)),
      frameSize(frameSize),
      avOutputParams(std::move(avOutputParams)),
      expectsMediaDataInRealTime(expectsMediaDataInRealTime),
      enableAudio(enableAudio) {}

const media::AudioSettings& RecordSettings::audioParams() const {
    static const media::AudioSettings params{media::AudioFormat::aac, 2, 44100.0, 192000};
    return params;
}

Result<std::filesystem::path> RecordSettings::outputURL() const {
    return urlGenerator->url(kRecordsFolder, videoFilename,
                             aVFileType.preferredFilenameExtension().value_or("None"));
}

media::PixelBufferAttributes RecordSettings::pixelBufferAttributes() const {
    return {image::PixelFormat::bgra32, static_cast<int>(frameSize.width),
            static_cast<int>(frameSize.height)};
}

const RecordSettings& RecordSettings::scene() {
    static const RecordSettings preset = makePreset("scene", true);
    return preset;
}

const RecordSettings& RecordSettings::video() {
    static const RecordSettings preset = makePreset("video", false);
    return preset;
}

Result<std::filesystem::path> CachesURLGenerator::url(const std::string& folder,
                                                      const std::string& name,
                                                      const std::string& extension) const {
    // A new Filer is made for every request, so the caches directory is looked up when a path is
    // asked for, not when the preset was built.
    return Filer(Filer::Directory::caches).url(folder, name, extension);
}

}  // namespace korvane
