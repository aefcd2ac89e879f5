// ctest-label: ui
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/host/window_host.h"

using namespace platform::ui;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(WindowHost, WithoutADisplayFailsAtOnceSayingSo) {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    auto host = WindowHost::open();
    ASSERT_FALSE(host.ok());
    EXPECT_NE(host.error().message.find("no display"), std::string::npos) << host.error().message;
    EXPECT_NE(host.error().message.find("xvfb-run"), std::string::npos);
}
