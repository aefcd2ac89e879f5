#pragma once
// A test fixture for host-side tests: the library set up as a host would, on the synthetic
// camera, with its documents in a temporary folder of the test's own (removed after it); and
// the small host parts and waits those tests share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "qv7/recorder.h"
#include "qv7/setup.h"
#include "tests/support/progress_wait.h"

namespace qv7 {

class SyntheticHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A parameterised test's name holds a "/".
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() /
                  ("qv7-host-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(folder_);
        RecorderHost host;
        host.documentsFolder = folder_;
        host.capture.source = CaptureSettings::Source::synthetic;
        setUp(host);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

// An image filter that does nothing and says when it has gone: a recorder keeps its filter, so
// its end tells that the recorder has let it go. Given a shared flag it keeps the flag too,
// for a recorder that may end after the test has given up on it.
class WatchedFilter final : public ImageFilter {
  public:
    explicit WatchedFilter(std::atomic<bool>& gone) : gone_(gone) {}
    explicit WatchedFilter(std::shared_ptr<std::atomic<bool>> gone)
        : kept_(std::move(gone)), gone_(*kept_) {}
    ~WatchedFilter() override { gone_ = true; }
    int fps() const override { return 30; }
    void process(const PixelBuffer&, const PixelBuffer&, const Attachments&) override {}

  private:
    std::shared_ptr<std::atomic<bool>> kept_;
    std::atomic<bool>& gone_;
};

// The waits of the host-side tests. Each gives up only when the work has stood still for a
// stall limit (tests/support/progress_wait.h): the process computed nothing, and for
// frames the preview drew none.
template <class T>
bool arrives(std::future<T>& future) {
    return korvane::test::waitWhileWorking(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

inline bool becomes(const std::atomic<bool>& flag) {
    return korvane::test::waitWhileWorking([&] { return flag.load(); });
}

// Waits while the preview draws `frames` more frames.
inline bool drawsMore(const PreviewView& view, int frames) {
    const int until = view.drawnFrames() + frames;
    return korvane::test::waitWhileAdvancing(
        [&] { return view.drawnFrames() >= until; },
        [&] { return std::tuple(view.drawnFrames(), korvane::test::otherThreadsWork()); });
}

}  // namespace qv7
