// ctest-label: partner
// Status polling on the partner clock: the waits are asserted, never slept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_credentials.h"
#include "app/qubo/qubo_status_checker.h"
#include "platform/dispatch/main_loop.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/partner_test_clock.h"

using namespace korvane;
using korvane::test::ManualQuboClock;
using korvane::test::PartnerFault;
using korvane::test::PartnerService;
using korvane::test::PartnerTestEnvironment;
using korvane::test::pumpMainUntil;
namespace endpoint = korvane::test::partner_endpoint;
using nlohmann::json;
using StatusResult = platform::Result<ScanStatusResponse, platform::net::HttpError>;

namespace {

// Registers the account and creates avatar-1 for scan-1 on the service. It stores a token from a
// real login so scan checks are accepted, then builds a checker on a manual clock. Waits are
// therefore recorded and fired by hand, never slept.
struct Polling {
    PartnerTestEnvironment env;
    std::shared_ptr<ManualQuboClock> clock = std::make_shared<ManualQuboClock>();
    std::optional<StatusResult> result;
    // Counts callback calls so the tests can check that a final status or failure is reported
    // exactly once.
    int callbacks = 0;
    std::shared_ptr<QuboStatusChecker> checker;

    Polling() {
        env.service.registerAccount(env.email(), env.password());
        env.service.createAvatar("avatar-1", "scan-1");
        // The refresh token's value does not matter here; only the access token is sent with the
        // checks.
        EXPECT_TRUE(QuboCredentials::shared().store(loginToken(), "rt").ok());
        checker = QuboStatusChecker::make(
            QuboStatusChecker::pollingDelay, env.provider(),
            [this](StatusResult r) {
                ++callbacks;
                result.emplace(std::move(r));
            },
            "avatar-1", "scan-1", clock);
    }

    // A token the stand-in knows, from one plain login.
    std::string loginToken();

    // Runs the pending wait and then the main loop until the next wait or the end.
    void pollOnce() {
        // Records how many checks were sent, then fires the pending wait. The loop is pumped until
        // there is either a result or a new check plus a new pending wait. fireNext fails the test
        // if nothing was pending.
        size_t polls = env.service.requests(endpoint::scanCheck).size();
        ASSERT_TRUE(clock->fireNext());
        ASSERT_TRUE(pumpMainUntil([&] {
            return result.has_value() ||
                   (env.service.requests(endpoint::scanCheck).size() > polls &&
                    clock->pendingCount() > 0);
        }));
    }
    // Converts seconds relative to the manual clock into the service's time text. For example,
    // at(-120) is two minutes before the clock's now.
    std::string at(double secondsFromNow) {
        auto when = clock->now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::duration<double>(secondsFromNow));
        return PartnerService::timeText(when);
    }
};

std::string Polling::loginToken() {
    std::optional<platform::net::HttpResult> answer;
    // Logs in through the provider directly, not through the sign-in manager, then reads
    // access_token from the answer's body.
    auto handle = env.provider()->request(
        std::make_shared<QuboAPI>(QuboAPI::login({env.email(), env.password()})),
        [&](platform::net::HttpResult r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(pumpMainUntil([&] { return answer.has_value(); }));
    return json::parse((*answer)->bodyText())["access_token"];
}

}  // namespace

TEST(QuboStatusChecker, WaitsTheServicesEstimateOrFourSecondsUntilAFinalStatus) {
    Polling polling;
    polling.env.service.scriptStatuses(
        "avatar-1",
        {json{{"status", "calc_processing"}, {"eta_minutes", 10}, {"created_at", polling.at(-120)}},
         json{{"status", "calc_queued"}},
         json{{"status", "calc_processing"}, {"eta_minutes", 1}, {"created_at", polling.at(-600)}},
         json{{"status", "calc_ok"},
              {"created_at", polling.at(-900)},
              {"processed_at", polling.at(-300)}}});
    // Trace of the waits. The start wait is 0. Created 120 s ago with a 10 minute estimate gives
    // 600 − 120 = 480 s. Queued with no estimate falls back to 4 s. Created 600 s ago with a 1
    // minute estimate has run out (60 − 600 < 0), so again 4 s. The fourth poll returns calc_ok.
    polling.checker->startTimer(0);
    for (int i = 0; i < 4; ++i) polling.pollOnce();

    auto delays = polling.clock->requestedDelays();
    ASSERT_EQ(delays.size(), 4u);
    EXPECT_EQ(delays[0], 0);         // no saved status: at once
    EXPECT_NEAR(delays[1], 480, 1);  // created two minutes ago, ten minutes estimated
    // An exact comparison works because the fallback is a constant, not a computed time.
    EXPECT_EQ(delays[2], 4.0);       // no estimate
    EXPECT_EQ(delays[3], 4.0);       // an estimate that has run out
    ASSERT_TRUE(polling.result.has_value());
    ASSERT_TRUE(polling.result->ok());
    EXPECT_EQ((*polling.result)->status, CalculationStatus::calcOk);
    EXPECT_EQ(polling.callbacks, 1);
    auto events = polling.env.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "avatar_created");
    // time_past is processed_at minus created_at: −300 − (−900) = 600 s.
    EXPECT_NEAR(events[0].properties["time_past"].get<double>(), 600, 1);
    EXPECT_EQ(events[0].properties["avatar_id"], "avatar-1");
    EXPECT_EQ(events[0].properties["scan_id"], "scan-1");
    // A final status leaves no wait pending, so polling has stopped.
    EXPECT_EQ(polling.clock->pendingCount(), 0u);
}

TEST(QuboStatusChecker, AFailedPollEndsThePollingWithTheFailure) {
    Polling polling;
    // A 500 on the check ends polling at once. There is one check, no further wait, a statusCode
    // failure and one failure event.
    polling.env.service.setFault(endpoint::scanCheck,
                                 PartnerFault::answer(500, "{\"detail\":\"boom\"}"));
    polling.checker->startTimer(0);
    polling.pollOnce();
    ASSERT_TRUE(polling.result.has_value());
    ASSERT_FALSE(polling.result->ok());
    EXPECT_EQ(polling.result->error().kind, platform::net::HttpError::Kind::statusCode);
    EXPECT_EQ(polling.env.service.requests(endpoint::scanCheck).size(), 1u);
    EXPECT_EQ(polling.clock->pendingCount(), 0u);
    auto events = polling.env.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "avatar_creation_failure");
}

// The failure reaches the callback as the client gave it: the answer's status code and
// body stay readable for the creation that gets it.
TEST(QuboStatusChecker, AFailedPollHandsOnTheAnswerUnchanged) {
    Polling polling;
    polling.env.service.setFault(endpoint::scanCheck,
                                 PartnerFault::answer(503, "{\"detail\":\"try later\"}"));
    polling.checker->startTimer(0);
    polling.pollOnce();
    ASSERT_TRUE(polling.result.has_value());
    ASSERT_FALSE(polling.result->ok());
    const auto& failure = polling.result->error();
    EXPECT_EQ(failure.kind, platform::net::HttpError::Kind::statusCode);
    ASSERT_TRUE(failure.response.has_value());
    EXPECT_EQ(failure.response->statusCode, 503);
    // The body text is compared byte for byte, so the checker passes on the client's response
    // without rebuilding it.
    EXPECT_EQ(failure.response->bodyText(), "{\"detail\":\"try later\"}");
}

// An absurd estimate neither stops the polling for good nor, overflowing, makes it poll
// without pause: the wait is at most an hour. A negative or unreadable wait is no wait.
TEST(QuboStatusChecker, HugeEstimatesWaitAtMostAnHour) {
    Polling polling;
    // The estimate is in minutes. 1e12 minutes is far beyond an hour in seconds, and 1e308 minutes
    // times 60 overflows to infinity. Both requested waits come out as longestDelay. The first
    // wait is the start's 0.
    polling.env.service.scriptStatuses(
        "avatar-1",
        {json{{"status", "calc_processing"}, {"eta_minutes", 1e12}, {"created_at", polling.at(0)}},
         json{{"status", "calc_processing"}, {"eta_minutes", 1e308}, {"created_at", polling.at(0)}},
         json{{"status", "calc_ok"}}});
    polling.checker->startTimer(0);
    for (int i = 0; i < 3; ++i) polling.pollOnce();
    auto delays = polling.clock->requestedDelays();
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_EQ(delays[1], QuboStatusChecker::longestDelay);
    EXPECT_EQ(delays[2], QuboStatusChecker::longestDelay);
    EXPECT_EQ(QuboStatusChecker::longestDelay, 3600.0);
    ASSERT_TRUE(polling.result.has_value() && polling.result->ok());

    // boundedDelay maps negative values, NaN and minus infinity to 0 and plus infinity to the 3600
    // s cap. Every wait therefore lies in [0, 3600].
    for (double wanted : {-5.0, std::nan(""), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(QuboStatusChecker::boundedDelay(wanted), 0.0) << wanted;
    EXPECT_EQ(QuboStatusChecker::boundedDelay(std::numeric_limits<double>::infinity()), 3600.0);
}

// The real clock: a wait too long for its timer must not come round at once.
TEST(QuboClock, AnEndlessWaitDoesNotRunAtOnce) {
    auto clock = QuboClock::system();
    bool endless = false, immediate = false;
    // The system clock runs on the main loop. The NaN wait must run at once, and the following 50
    // ms shows that neither the 6e13 s wait nor the infinite one fires early.
    auto never = clock->schedule(6e13, [&] { endless = true; });
    auto infinite =
        clock->schedule(std::numeric_limits<double>::infinity(), [&] { endless = true; });
    auto now = clock->schedule(std::nan(""), [&] { immediate = true; });
    ASSERT_TRUE(pumpMainUntil([&] { return immediate; }));
    platform::dispatch::main().runFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(endless);
}

TEST(QuboStatusChecker, AnUnreadableStatusIsAFailure) {
    Polling unreadable;
    // A status the checker cannot map is delivered as an objectMapping failure, not as a status.
    unreadable.env.service.scriptStatuses("avatar-1", {json{{"status", "calc_exploded"}}});
    unreadable.checker->startTimer(0);
    unreadable.pollOnce();
    ASSERT_FALSE(unreadable.result->ok());
    EXPECT_EQ(unreadable.result->error().kind, platform::net::HttpError::Kind::objectMapping);
}

TEST(QuboStatusChecker, CalcFailureIsDeliveredAsAStatus) {
    Polling polling;
    // calc_failure is a final status. It arrives as a successful result, ends polling and logs the
    // failure event.
    polling.env.service.scriptStatuses("avatar-1", {json{{"status", "calc_failure"}}});
    polling.checker->startTimer(0);
    polling.pollOnce();
    ASSERT_TRUE(polling.result->ok());
    EXPECT_EQ((*polling.result)->status, CalculationStatus::calcFailure);
    ASSERT_EQ(polling.env.events().size(), 1u);
    EXPECT_EQ(polling.env.events()[0].name, "avatar_creation_failure");
}

TEST(QuboStatusChecker, CancellingDuringAWaitSendsNothingAndNeverCallsBack) {
    Polling polling;
    // Cancelling during a 120 s wait removes that wait, so there is nothing left to fire. A later
    // startTimer is ignored, and no check or callback ever happens.
    polling.checker->startTimer(120);
    polling.checker->cancel();
    EXPECT_TRUE(polling.checker->isCancelled());
    EXPECT_EQ(polling.clock->pendingCount(), 0u);
    EXPECT_FALSE(polling.clock->fireNext());
    polling.checker->startTimer(0);  // a cancelled checker schedules nothing
    EXPECT_EQ(polling.clock->pendingCount(), 0u);
    platform::dispatch::main().runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(polling.env.service.requests(endpoint::scanCheck).empty());
    EXPECT_EQ(polling.callbacks, 0);
}

TEST(QuboStatusChecker, CancellingDuringARequestDeliversNothing) {
    Polling polling;
    polling.env.service.setFault(endpoint::scanCheck,
                                 PartnerFault::delayed(std::chrono::milliseconds(150)));
    polling.checker->startTimer(0);
    // The wait is fired so the delayed check is in flight when cancel runs. The 300 ms run
    // outlasts the 150 ms delay, and still no callback and no new wait appear.
    ASSERT_TRUE(polling.clock->fireNext());
    polling.checker->cancel();
    platform::dispatch::main().runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(polling.callbacks, 0);
    EXPECT_EQ(polling.clock->pendingCount(), 0u);
}
