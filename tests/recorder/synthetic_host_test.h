#pragma once
// A test fixture for host-side tests: the library set up as a host would, on the synthetic
// camera, with its documents in a temporary folder of the test's own (removed after it); and
// the small host parts those tests share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "qv7/recorder.h"
#include "qv7/setup.h"

namespace qv7 {

class SyntheticHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qv7-host-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
// its end tells that the recorder has let it go.
class WatchedFilter final : public ImageFilter {
  public:
    explicit WatchedFilter(std::atomic<bool>& gone) : gone_(gone) {}
    ~WatchedFilter() override { gone_ = true; }
    int fps() const override { return 30; }
    void process(const PixelBuffer&, const PixelBuffer&, const Attachments&) override {}

  private:
    std::atomic<bool>& gone_;
};

}  // namespace qv7
