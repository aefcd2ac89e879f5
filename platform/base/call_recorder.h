#pragma once
// CallRecorder: what a stand-in for an outside service was asked to do, in order. Every
// entry takes a number from one process-wide sequence, so the recorders of several layers
// can be merged into the one order the calls happened in. Entries never hold secrets:
// a stand-in records that a key was given, not the key. Safe from any thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct RecordedCall {
    uint64_t sequence = 0;
    std::string name;    // "<service>.<call>", e.g. "messaging.subscribe"
    std::string detail;  // a non-secret argument, or empty
};

class CallRecorder {
  public:
    void record(std::string name, std::string detail = {}) {
        std::lock_guard lock(mutex_);
        calls_.push_back({nextSequence().fetch_add(1) + 1, std::move(name), std::move(detail)});
    }
    std::vector<RecordedCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& call : calls()) result.push_back(call.name);
        return result;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // The calls of several recorders in the order they happened.
    static std::vector<RecordedCall> merged(std::initializer_list<const CallRecorder*> recorders) {
        std::vector<RecordedCall> all;
        for (const auto* recorder : recorders) {
            auto calls = recorder->calls();
            all.insert(all.end(), calls.begin(), calls.end());
        }
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
        return all;
    }

  private:
    static std::atomic<uint64_t>& nextSequence() {
        static std::atomic<uint64_t> sequence{0};
        return sequence;
    }

    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

}  // namespace platform
