#pragma once
// QuboStatusChecker: after a computation has started, waits, asks the service for the
// computation's status, and keeps waiting and asking until the status is final
// ("calc_ok" or "calc_failure"). Each wait is the service's own estimate of the time still
// needed (at most an hour), or the default delay without one. The final status or the failure of a
// status request goes to the callback, once. Cancelling stops a pending wait and a pending request;
// a cancelled checker never calls back. Waiting goes by the partner clock, so tests need not
// sleep.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/qubo/qubo_clock.h"
#include "app/qubo/qubo_responses.h"
#include "platform/base/cancellable.h"
#include "platform/net/cancellable_request.h"
#include "platform/net/http_error.h"
#include "platform/net/provider.h"
#include "platform/reactive/publisher.h"

namespace korvane {

class QuboStatusChecker final : public platform::net::CancellableRequest,
                                public std::enable_shared_from_this<QuboStatusChecker> {
  public:
    using Callback =
        std::function<void(platform::Result<ScanStatusResponse, platform::net::HttpError>)>;
    static constexpr double pollingDelay = 4.0;
    // The longest wait between two polls, whatever the service estimates: an absurd
    // estimate must neither stop the polling for good nor overflow the timer.
    static constexpr double longestDelay = 3600.0;
    // The wait actually taken for a wanted one: at most longestDelay; at once for a
    // negative wait or one that is not a number.
    static double boundedDelay(double seconds);

    static std::shared_ptr<QuboStatusChecker> make(
        double defaultDelay, std::shared_ptr<platform::net::Provider> provider, Callback callback,
        std::string avatarId, std::string scanId, std::shared_ptr<QuboClock> clock = quboClock());

    void startTimer(double delay);
    void requestStatus();
    void handleStatus(const ScanStatusResponse& response);
    // A failed status request: its error goes to the callback as the client gave it.
    void handleCompletion(const platform::net::HttpError& failure);
    void cancel() override;
    bool isCancelled() const override { return isCancelled_; }

    double defaultDelay() const { return defaultDelay_; }

  private:
    void waitEnded();
    QuboStatusChecker(double defaultDelay, std::shared_ptr<platform::net::Provider> provider,
                      Callback callback, std::string avatarId, std::string scanId,
                      std::shared_ptr<QuboClock> clock);
    void deliver(platform::Result<ScanStatusResponse, platform::net::HttpError> result);

    const double defaultDelay_;
    std::atomic<bool> isCancelled_{false};
    platform::CancellableSet cancellableSet_;
    const std::shared_ptr<platform::net::Provider> quboProvider_;
    Callback callback_;
    std::atomic<bool> called_{false};
    const std::string avatarId_;
    const std::string scanId_;
    const std::shared_ptr<QuboClock> clock_;
};

}  // namespace korvane
