/*
 * Saves any current value in the constructor and restores it in the destructor. A variable that
 * was absent beforehand is removed again, not left set to an empty string. Copying is deleted so
 * that only one object restores it.
 */
#pragma once
// Sets or clears an environment variable for one test and puts the previous value back
// afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane::test {

class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        // The value is copied into previous_ before setenv runs, because setenv may overwrite the
        // string that getenv returned.
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ScopedEnvironment(std::string name, std::nullopt_t) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        ::unsetenv(name_.c_str());
    }
    ~ScopedEnvironment() {
        // An empty previous_ means the variable did not exist, so unsetenv is called instead of
        // setting it to "".
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace korvane::test
