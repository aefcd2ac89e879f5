/*
 * Answers questions about one track's format from the FFmpeg codec parameters held by native_,
 * giving the size only for video, the rate and channels only for audio, and 0 where the track is
 * of another type.
 */
#include "platform/media/format_description.h"

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

MediaType FormatDescription::mediaType() const {
    return detail::mediaTypeOf(native_->parameters->codec_type);
}

std::string FormatDescription::codecName() const {
    // FFmpeg's short name for the codec id, not a display name.
    return avcodec_get_name(native_->parameters->codec_id);
}

int FormatDescription::width() const {
    return native_->parameters->codec_type == AVMEDIA_TYPE_VIDEO ? native_->parameters->width : 0;
}

int FormatDescription::height() const {
    return native_->parameters->codec_type == AVMEDIA_TYPE_VIDEO ? native_->parameters->height : 0;
}

int FormatDescription::sampleRate() const {
    return native_->parameters->codec_type == AVMEDIA_TYPE_AUDIO ? native_->parameters->sample_rate
                                                                 : 0;
}

int FormatDescription::channelCount() const {
    // The count comes from the channel layout, so it is the layout's channel count.
    return native_->parameters->codec_type == AVMEDIA_TYPE_AUDIO
               ? native_->parameters->ch_layout.nb_channels
               : 0;
}

}  // namespace platform::media
