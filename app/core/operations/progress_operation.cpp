/*
 * Tracks a fraction of done work in 0...1 and reports it mapped into the operation's progress
 * range. The range, callback, rate slot and current fraction are all guarded by progressMutex_.
 */
#include "app/core/operations/progress_operation.h"

#include <algorithm>

namespace korvane {

ProgressOperation::ProgressOperation(std::optional<double> progressRate)
    : progressRateValue_{OperationKey<double>{operation_keys::progressRateKey}, progressRate} {}

void ProgressOperation::setProgressRange(ProgressRange range) {
    std::lock_guard lock(progressMutex_);
    progressRange_ = range;
}

ProgressRange ProgressOperation::progressRange() const {
    std::lock_guard lock(progressMutex_);
    return progressRange_;
}

void ProgressOperation::setProgressCallback(std::function<void(double)> callback) {
    std::lock_guard lock(progressMutex_);
    progressCallback_ = std::move(callback);
}

double ProgressOperation::currentProgress() const {
    std::lock_guard lock(progressMutex_);
    return currentProgress_;
}

TakeOperationValue<double> ProgressOperation::progressRateValue() const {
    std::lock_guard lock(progressMutex_);
    return progressRateValue_;
}

void ProgressOperation::setProgressRate(double rate) {
    std::lock_guard lock(progressMutex_);
    progressRateValue_.value = rate;
}

void ProgressOperation::advanceProgress() {
    // The rate slot is copied under the lock but looked up outside it, because take() asks the
    // dependencies for their values. With no rate of its own and none offered, a unit adds 0.
    double rate = progressRateValue().take(dependencies()).value_or(0.0);
    std::function<void(double)> callback;
    double mapped;
    {
        std::lock_guard lock(progressMutex_);
        currentProgress_ = std::min(currentProgress_ + rate, 1.0);
        // With range 0.2...0.6 and rate 0.25, the first call sets progress to 0.25 and reports 0.2
        // + 0.25 × 0.4 = 0.3. Progress stops at 1, so extra units keep reporting the upper bound.
        mapped =
            progressRange_.lower + currentProgress_ * (progressRange_.upper - progressRange_.lower);
        callback = progressCallback_;
    }
    // The callback is copied under the lock and run after it is released, so it may call back into
    // these setters.
    if (callback) callback(mapped);
}

}  // namespace korvane
