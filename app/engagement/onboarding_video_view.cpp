/*
 * A black, clipping view for one video file whose play(), stop() and setMuted() only update the
 * flags that isPlaying() and isMuted() report.
 */
#include "app/engagement/onboarding_video_view.h"

namespace korvane {

OnboardingVideoView::OnboardingVideoView(std::filesystem::path file) : file_(std::move(file)) {
    setBackgroundColor(platform::Color::black());
    setClipsToBounds(true);
}

OnboardingVideoView::~OnboardingVideoView() = default;

void OnboardingVideoView::play() {
    playing_ = true;
}

void OnboardingVideoView::stop() {
    playing_ = false;
}

void OnboardingVideoView::setMuted(bool muted) {
    muted_ = muted;
}

}  // namespace korvane
