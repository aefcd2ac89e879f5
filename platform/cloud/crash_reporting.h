#pragma once
// Crash reporting runs without calls from the app; this hook only marks that the app
// started it. Nothing is collected or sent.

#include "platform/base/call_recorder.h"

namespace platform::cloud {

class CrashReporting {
  public:
    static CrashReporting& shared() {
        static auto* reporting = new CrashReporting();
        return *reporting;
    }
    void start() { recorder_.record("crashReporting.start"); }
    CallRecorder& recorder() { return recorder_; }

  private:
    CallRecorder recorder_;
};

}  // namespace platform::cloud
