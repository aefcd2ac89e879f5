#pragma once
// RemoveURLsOperation: removes each listed file or folder, ignoring any that cannot be
// removed (a missing one included), and always succeeds. Nothing in the app makes one yet.

#include <filesystem>
#include <vector>

#include "app/core/operations/progress_operation.h"

namespace korvane {

class RemoveURLsOperation final : public ProgressOperation {
  public:
    explicit RemoveURLsOperation(std::vector<std::filesystem::path> urls)
        : urls_(std::move(urls)) {}

    void main() override {
        if (isCancelled()) return;
        for (const auto& url : urls_) {
            std::error_code ignored;
            std::filesystem::remove_all(url, ignored);
        }
        finish(FinishedType::success());
    }

    const std::vector<std::filesystem::path>& urls() const { return urls_; }

  private:
    std::vector<std::filesystem::path> urls_;
};

}  // namespace korvane
