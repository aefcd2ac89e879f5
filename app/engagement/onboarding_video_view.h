#pragma once
// OnboardingVideoView: an onboarding page's video, filling its bounds (aspect fill) and
// looping. play() starts it from the beginning with the current mute choice, stop() pauses
// it and lets the picture go; setMuted() applies at once to what is playing. Main loop only.

#include <filesystem>
#include <memory>

#include "platform/ui/view/view.h"

namespace korvane {

class OnboardingVideoView : public platform::ui::View {
  public:
    explicit OnboardingVideoView(std::filesystem::path file);
    ~OnboardingVideoView() override;

    const std::filesystem::path& file() const { return file_; }
    void play();
    void stop();
    void setMuted(bool muted);
    bool isMuted() const { return muted_; }
    bool isPlaying() const { return playing_; }

  private:
    std::filesystem::path file_;
    bool muted_ = true;
    bool playing_ = false;
};

}  // namespace korvane
