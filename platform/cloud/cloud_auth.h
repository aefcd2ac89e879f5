#pragma once
// Anonymous sign-in. The account is local: its id is made on the first sign-in of an
// installation and kept across launches.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::cloud {

struct CloudUser {
    std::string uid;
    bool isAnonymous = true;
    bool operator==(const CloudUser&) const = default;
};

class CloudAuth {
  public:
    static CloudAuth& shared();

    // Signs in (or finds the installation's account) and calls back on the main loop, later.
    void signInAnonymously(std::function<void(Result<CloudUser>)> completion);
    // The signed-in user of this launch, or none before sign-in.
    std::optional<CloudUser> currentUser() const;
    void signOut();

    CallRecorder& recorder() { return recorder_; }
    void reset();

  private:
    mutable std::mutex mutex_;
    std::optional<CloudUser> user_;
    CallRecorder recorder_;
};

}  // namespace platform::cloud
