#pragma once
// ProgressOperation: an AsyncOperation that reports progress within its stretch of a whole
// job's 0...1. Each unit of work adds the progress rate (its own, or the one a dependency
// offers under "operation.progressRateKey"; none counts as 0).

#include <functional>
#include <mutex>
#include <optional>

#include "app/core/operations/async_operation.h"
#include "app/core/operations/operation_value.h"

namespace korvane {

struct ProgressRange {
    double lower = 0;
    double upper = 1;
    bool operator==(const ProgressRange&) const = default;
};

class ProgressOperation : public AsyncOperation {
  public:
    explicit ProgressOperation(std::optional<double> progressRate = std::nullopt);

    void setProgressRange(ProgressRange range);
    ProgressRange progressRange() const;
    void setProgressCallback(std::function<void(double)> callback);
    double currentProgress() const;
    TakeOperationValue<double> progressRateValue() const;
    // The progress each unit of work adds from now on (an operation that learns its amount
    // of work only once it runs).
    void setProgressRate(double rate);

    // Called by the subclass after each unit of work, on the thread that did it.
    void advanceProgress();

  private:
    TakeOperationValue<double> progressRateValue_;
    mutable std::mutex progressMutex_;
    ProgressRange progressRange_;
    double currentProgress_ = 0;
    std::function<void(double)> progressCallback_;
};

}  // namespace korvane
