#pragma once
// The app's audio session: the category and options it asks for. There is nothing to
// negotiate on this system; the session keeps what it was told so playback can follow it.

#include <mutex>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::system {

enum class AudioCategory { soloAmbient, ambient, playback, record, playAndRecord };

// Option bits, as the phone platform numbers them.
enum AudioCategoryOptions : unsigned {
    mixWithOthers = 1,
    duckOthers = 2,
    allowBluetooth = 4,
    defaultToSpeaker = 8,
};

class AudioSession {
  public:
    static AudioSession& shared();

    // Every category and option combination is taken.
    Status setCategory(AudioCategory category, unsigned options);
    AudioCategory category() const;
    unsigned options() const;

    CallRecorder& recorder() { return recorder_; }

  private:
    mutable std::mutex mutex_;
    AudioCategory category_ = AudioCategory::soloAmbient;
    unsigned options_ = 0;
    CallRecorder recorder_;
};

}  // namespace platform::system
