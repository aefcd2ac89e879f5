/*
 * Polls one scan's status in a loop. startTimer schedules waitEnded on the partner clock, and
 * waitEnded calls requestStatus. The response is decoded and passed to handleStatus, which either
 * delivers a final status or starts the next wait. cancellableSet_ holds whatever is pending, the
 * scheduled wait or the request in flight, and is emptied at each step and on delivery. deliver
 * lets the callback run at most once, and not at all after cancel.
 */
#include "app/qubo/qubo_status_checker.h"

#include <algorithm>

#include "app/core/logger.h"
#include "app/core/time_checker.h"
#include "app/qubo/qubo_analytics.h"
#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_requests.h"
#include "platform/base/bind_weak.h"

namespace korvane {

namespace net = platform::net;

std::shared_ptr<QuboStatusChecker> QuboStatusChecker::make(double defaultDelay,
                                                           std::shared_ptr<net::Provider> provider,
                                                           Callback callback, std::string avatarId,
                                                           std::string scanId,
                                                           std::shared_ptr<QuboClock> clock) {
    return std::shared_ptr<QuboStatusChecker>(
        new QuboStatusChecker(defaultDelay, std::move(provider), std::move(callback),
                              std::move(avatarId), std::move(scanId), std::move(clock)));
}

QuboStatusChecker::QuboStatusChecker(double defaultDelay, std::shared_ptr<net::Provider> provider,
                                     Callback callback, std::string avatarId, std::string scanId,
                                     std::shared_ptr<QuboClock> clock)
    : defaultDelay_(defaultDelay),
      quboProvider_(std::move(provider)),
      callback_(std::move(callback)),
      avatarId_(std::move(avatarId)),
      scanId_(std::move(scanId)),
      clock_(std::move(clock)) {}

// For example, -5 and NaN give 0, 90 gives 90, and 7200 gives longestDelay, 3600.
double QuboStatusChecker::boundedDelay(double seconds) {
    if (!(seconds > 0)) return 0;  // negative, zero or not a number: at once
    return std::min(seconds, longestDelay);
}

void QuboStatusChecker::startTimer(double delay) {
    delay = boundedDelay(delay);
    // The delay is logged before the cancel check, so a cancelled checker still logs the wait it
    // then skips.
    KLOG_INFO("startTimer delay: " + formatDecimal(delay, 3));
    if (isCancelled_) return;
    cancellableSet_.insert(
        clock_->schedule(delay, platform::bindWeak(this, &QuboStatusChecker::waitEnded)));
}

void QuboStatusChecker::waitEnded() {
    // The wait is over: drop it (and the finished request) before asking again.
    cancellableSet_.clear();
    requestStatus();
}

void QuboStatusChecker::requestStatus() {
    if (isCancelled_) return;
    // The completion keeps the checker while a request is in flight. It gets the client's
    // result as it is, so a failure reaches the callback with its status code and body.
    auto self = shared_from_this();
    // Transport failures and bodies that do not read as ScanStatusResponse both end in
    // handleCompletion; only a decoded record reaches handleStatus.
    auto completion = [self](platform::net::HttpResult result) {
        if (self->isCancelled_) return;
        if (!result) {
            self->handleCompletion(result.error());
            return;
        }
        auto decoded = decodeResponse<ScanStatusResponse>(*result);
        if (!decoded) {
            self->handleCompletion(decoded.error());
            return;
        }
        self->handleStatus(*decoded);
    };
    auto target = std::make_shared<QuboAPI>(QuboAPI::scanCheck(avatarId_));
    auto request = quboProvider_->request(std::move(target), std::move(completion));
    // The set holds the pending request's cancel until waitEnded or deliver clears it.
    cancellableSet_.insert(platform::Cancellable([request] { request->cancel(); }));
}

void QuboStatusChecker::handleStatus(const ScanStatusResponse& response) {
    if (isCancelled_) return;
    switch (response.status) {
        case CalculationStatus::calcOk:
            if (auto seconds = response.calculationSeconds()) {
                logQuboEvent(
                    "avatar_created",
                    {{"time_past", *seconds}, {"avatar_id", avatarId_}, {"scan_id", scanId_}});
            }
            deliver(response);
            return;
        case CalculationStatus::calcFailure:
            logQuboEvent("avatar_creation_failure",
                         {{"avatar_id", avatarId_}, {"scan_id", scanId_}});
            deliver(response);
            return;
        default:
            // A non-final status waits for the remaining estimate, measured on the partner clock.
            // For instance, an eta of 10 minutes with created_at 4 minutes ago gives 360 s. A
            // missing or passed estimate falls back to pollingDelay, 4 s.
            startTimer(response.remainingSeconds(clock_->now()).value_or(pollingDelay));
    }
}

void QuboStatusChecker::handleCompletion(const net::HttpError& failure) {
    logQuboEvent("avatar_creation_failure", {{"avatar_id", avatarId_}, {"scan_id", scanId_}});
    deliver(platform::fail(failure));
}

void QuboStatusChecker::deliver(platform::Result<ScanStatusResponse, net::HttpError> result) {
    // called_.exchange(true) lets only the first delivery through, even if two completions race.
    if (isCancelled_ || called_.exchange(true)) return;
    // keep holds the checker while the callback runs, so a callback that drops the owner's last
    // reference cannot destroy it mid-call.
    auto keep = shared_from_this();
    if (callback_) callback_(std::move(result));
    // Nothing more to wait for; this also ends the finished request's hold on the checker.
    cancellableSet_.clear();
}

void QuboStatusChecker::cancel() {
    isCancelled_ = true;
    cancellableSet_.clear();
}

}  // namespace korvane
