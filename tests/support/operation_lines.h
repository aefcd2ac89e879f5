#pragma once
// OperationLines: collects the lines operations print while it lives (they come from
// several threads), and puts standard output back afterwards.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/operations/async_operation.h"

namespace korvane::test {

class OperationLines {
  public:
    OperationLines() {
        AsyncOperation::setLineOutput([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~OperationLines() { AsyncOperation::setLineOutput(nullptr); }
    OperationLines(const OperationLines&) = delete;
    OperationLines& operator=(const OperationLines&) = delete;

    bool contains(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace korvane::test
