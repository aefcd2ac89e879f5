// ctest-label: recorder
// The request layer against the partner stand-in: every row of the status → error tables of
// the three partner exchanges as the stand-in's journal saw them, bodies that arrive in
// pieces, the time-out retry, scan ids as one escaped segment, the upload-done address with
// its port, and two requests for one address at once.
#include "recorder/ScanRequests/scan_requests.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/dispatch/queue.h"
#include "scan_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using test::describe;
using test::PartnerFault;
using test::endpoint::scanRun;
using test::endpoint::scanUploadDone;
using test::endpoint::scanUploadStart;

template <class T>
T waitFor(std::future<T>& future) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

class ScanRequestsTest : public test::ScanTest {
  protected:
    void SetUp() override {
        ScanTest::SetUp();
        requests_ = std::make_unique<QV7ScanRequests>(
            settings(), platform::dispatch::makeSerialQueue("test.scanRequests"),
            documents() / "temp");
        scanID_ = service_.createRecorderScan();
        // The layer's exchanges one by one: the stand-in takes the scan as uploaded with the
        // Etag "etag" and as told so, as the chain would have left it.
        service_.markUploaded(scanID_, "\"etag\"");
        service_.markUploadDone(scanID_);
    }

    std::optional<ServiceError> uploadStart(const std::string& scanID,
                                            PredesignedPostData* data = nullptr) {
        std::promise<std::optional<ServiceError>> done;
        requests_->uploadStart(scanID, [&](platform::Result<PredesignedPostData, ServiceError> r) {
            if (r && data) *data = *r;
            done.set_value(r ? std::nullopt : std::optional<ServiceError>(r.error()));
        });
        auto future = done.get_future();
        return waitFor(future);
    }
    std::optional<ServiceError> uploadDone(const std::string& scanID, const std::string& etag) {
        std::promise<std::optional<ServiceError>> done;
        requests_->uploadDone(scanID, etag,
                              [&](std::optional<ServiceError> error) { done.set_value(error); });
        auto future = done.get_future();
        return waitFor(future);
    }
    std::optional<ServiceError> run(const std::string& scanID, Scan* scan = nullptr) {
        std::promise<std::optional<ServiceError>> done;
        requests_->run(scanID, [&](platform::Result<Scan, ServiceError> r) {
            if (r && scan) *scan = *r;
            done.set_value(r ? std::nullopt : std::optional<ServiceError>(r.error()));
        });
        auto future = done.get_future();
        return waitFor(future);
    }
    std::optional<ServiceError> call(const std::string& endpoint) {
        if (endpoint == scanUploadStart) return uploadStart(scanID_);
        if (endpoint == scanUploadDone) return uploadDone(scanID_, "\"etag\"");
        return run(scanID_);
    }

    std::unique_ptr<QV7ScanRequests> requests_;
    std::string scanID_;
};

struct ScanStatusRow {
    std::string endpoint;
    PartnerFault fault;
    std::optional<ServiceError> expected;  // none: success
};

std::string refusalBody() {
    return R"({"detail":"refused"})";
}

TEST_F(ScanRequestsTest, EveryAnswerOfThePartnerExchangesMapsToItsResult) {
    const std::string validRun =
        R"({"id":"s","vendor_id":"v","status":"calc_queued","eta_minutes":3})";
    const std::string validStart =
        R"({"url":"https://storage.example/up","params":{"b":"2","a":1}})";
    std::vector<ScanStatusRow> rows;
    const std::vector<std::pair<std::string, std::string>> named{
        {scanUploadStart, "upload_start"}, {scanUploadDone, "upload_done"}, {scanRun, "run"}};
    for (const auto& [endpoint, name] : named) {
        for (int status : {401, 402, 404, 500, 501, 502, 503, 504, 505})
            rows.push_back({endpoint, PartnerFault::answer(status, refusalBody(), 1),
                            ScanError::serverError(status, name)});
    }
    const ServiceError startFailed = ScanError::Kind::uploadStartFailed;
    const ServiceError runFailed = ScanError::Kind::runFailed;
    const ServiceError doneFailed = ScanError::Kind::uploadDoneFailed;
    const ServiceError empty = CommonError::empty;
    rows.insert(
        rows.end(),
        {
            // Upload start: other refusals, empty and malformed bodies, broken answers.
            {scanUploadStart, PartnerFault::answer(403, refusalBody(), 1), startFailed},
            {scanUploadStart, PartnerFault::answer(400, refusalBody(), 1), startFailed},
            {scanUploadStart, PartnerFault::answer(506, refusalBody(), 1), startFailed},
            {scanUploadStart, PartnerFault::answer(200, "", 1), empty},
            {scanUploadStart, PartnerFault::answer(403, "", 1), empty},
            {scanUploadStart, PartnerFault::answer(200, R"({"url":"https://s.example/u"})", 1),
             ScanError::couldntDecode("PredesignedPostData")},
            {scanUploadStart, PartnerFault::answer(200, R"({"url":7,"params":{}})", 1),
             ScanError::couldntDecode("PredesignedPostData")},
            {scanUploadStart, PartnerFault::answer(200, "[]", 1),
             ScanError::couldntDecode("PredesignedPostData")},
            {scanUploadStart, PartnerFault::answer(200, "not json", 1),
             ServiceError::other(
                 "The data couldn't be read because it isn't in the correct format.")},
            {scanUploadStart, PartnerFault::dropped(1), startFailed},
            {scanUploadStart, PartnerFault::chunkedAnswer(200, validStart, 1), std::nullopt},
            {scanUploadStart, PartnerFault::answer(302, validStart, 1), std::nullopt},
            // Upload done: any success, whatever the body.
            {scanUploadDone, PartnerFault::answer(204, "", 1), std::nullopt},
            {scanUploadDone, PartnerFault::answer(200, "not json", 1), std::nullopt},
            {scanUploadDone, PartnerFault::answer(403, refusalBody(), 1), doneFailed},
            {scanUploadDone, PartnerFault::answer(409, "", 1), doneFailed},
            {scanUploadDone, PartnerFault::dropped(1), doneFailed},
            // Run: the record decoded from the whole body.
            {scanRun, PartnerFault::answer(201, validRun, 1), std::nullopt},
            {scanRun, PartnerFault::chunkedAnswer(200, validRun, 1), std::nullopt},
            {scanRun, PartnerFault::answer(201, R"({"id":"s","vendor_id":"v","status":"done"})", 1),
             ScanError::couldntDecode("Scan")},
            {scanRun, PartnerFault::answer(200, R"({"id":"s","status":"calc_ok"})", 1),
             ScanError::couldntDecode("Scan")},
            {scanRun, PartnerFault::answer(200, "", 1), empty},
            {scanRun, PartnerFault::answer(403, refusalBody(), 1), runFailed},
            {scanRun, PartnerFault::answer(429, refusalBody(), 1), runFailed},
            {scanRun, PartnerFault::dropped(1), runFailed},
        });

    for (const auto& row : rows) {
        SCOPED_TRACE(row.endpoint + " " + std::to_string(row.fault.status.value_or(0)) + " " +
                     row.fault.body.value_or("<dropped>"));
        service_.clearJournal();
        service_.setFault(row.endpoint, row.fault);
        auto error = call(row.endpoint);
        service_.clearFaults();
        EXPECT_EQ(describe(error), describe(row.expected));

        // One send, the partner request's own form: POST, "{}", no header of its own.
        auto seen = service_.journal();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].endpoint, row.endpoint);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].body, "{}");
        EXPECT_FALSE(seen[0].headers.contains("Content-Type"));
        EXPECT_FALSE(seen[0].headers.contains("Authorization"));
        EXPECT_FALSE(seen[0].headers.contains("device-id"));
    }
}

TEST_F(ScanRequestsTest, UploadStartKeepsTheFieldsInTheAnswersOrder) {
    PredesignedPostData data;
    ASSERT_EQ(describe(uploadStart(scanID_, &data)), "none");
    EXPECT_EQ(data.fields, service_.issuedFields(scanID_));
    ASSERT_EQ(data.fields.size(), 5u);
    EXPECT_EQ(data.fields[1].first, "x-goog-algorithm");
    EXPECT_EQ(data.fields[4],
              (std::pair<std::string, std::string>{"success_action_status", "204"}));
    // The storage address of the stand-in, with a query of its own.
    EXPECT_EQ(data.url.rfind("http://127.0.0.1:", 0), 0u) << data.url;
    EXPECT_NE(data.url.find("/upload/" + scanID_ + "?X-Goog-Algorithm="), std::string::npos);
}

TEST_F(ScanRequestsTest, UploadDoneKeepsThePortAndEscapesTheEtag) {
    const std::string etag = "\"a1 b2&c=3\"";
    service_.markUploaded(scanID_, etag);
    // The stand-in takes it only when the value arrives exactly as the upload gave it.
    ASSERT_EQ(describe(uploadDone(scanID_, etag)), "none");
    auto seen = service_.requests(scanUploadDone).back();
    EXPECT_EQ(seen.listener, "production");  // reached the stand-in's own port
    EXPECT_EQ(seen.queryValue("etag"), etag);
    // One query item: nothing of the value is taken as a separator.
    EXPECT_EQ(seen.query.size(), 1u);
    EXPECT_EQ(seen.rawQuery.find_first_of("\" &"), std::string::npos) << seen.rawQuery;
}

TEST_F(ScanRequestsTest, ScanIdsTravelAsOneEscapedSegment) {
    const std::string odd = service_.createRecorderScan("a b/c?d#e%f");
    service_.markUploadDone(odd);
    Scan scan;
    ASSERT_EQ(describe(run(odd, &scan)), "none");
    EXPECT_EQ(scan.id, odd);
    EXPECT_EQ(service_.requests(scanRun).back().target, "/v2/scans/run/a%20b%2Fc%3Fd%23e%25f");

    // Ids that a path would read as a folder step are not sent at all.
    service_.clearJournal();
    for (const std::string id : {"", ".", ".."}) {
        EXPECT_EQ(describe(run(id)), "ScanError.runFailed") << id;
        EXPECT_EQ(describe(uploadStart(id)), "ScanError.uploadStartFailed") << id;
        EXPECT_EQ(describe(uploadDone(id, "e")), "ScanError.uploadDoneFailed") << id;
    }
    EXPECT_TRUE(service_.journal().empty());
}

// A request that gets no answer within the idle time-out is sent again, four sends at most.
// (The transport notices an idle exchange within about a second.)
TEST_F(ScanRequestsTest, TimedOutRequestsAreSentAtMostFourTimes) {
    requests_ = std::make_unique<QV7ScanRequests>(settings(std::chrono::milliseconds(300)),
                                                  platform::dispatch::makeSerialQueue("test.short"),
                                                  documents() / "temp");
    service_.setFault(scanRun, PartnerFault::heldAnswer(3));
    Scan scan;
    EXPECT_EQ(describe(run(scanID_, &scan)), "none");
    EXPECT_EQ(service_.requests(scanRun).size(), 4u);
    EXPECT_EQ(scan.id, scanID_);

    service_.clearJournal();
    service_.setFault(scanUploadStart, PartnerFault::heldAnswer());
    EXPECT_EQ(describe(uploadStart(scanID_)), "ScanError.uploadStartFailed");
    // The last send timed out: the stand-in may not have taken it in yet.
    EXPECT_TRUE(service_.waitForRequests(scanUploadStart, 4));
    EXPECT_EQ(service_.requests(scanUploadStart).size(), 4u);
    service_.clearFaults();
    service_.releaseHeldAnswers();

    // Every body file is gone once the exchanges ended.
    EXPECT_TRUE(fs::is_empty(documents() / "temp"));
}

TEST_F(ScanRequestsTest, TwoRequestsForOneAddressEachGetTheirOwnAnswer) {
    service_.setFault(scanRun, PartnerFault::heldAnswer(2));
    std::promise<std::string> first, second;
    requests_->run(scanID_, [&](platform::Result<Scan, ServiceError> r) {
        first.set_value(r ? r->id : r.error().description());
    });
    requests_->run(scanID_, [&](platform::Result<Scan, ServiceError> r) {
        second.set_value(r ? r->id : r.error().description());
    });
    ASSERT_TRUE(service_.waitForRequests(scanRun, 2));
    service_.releaseHeldAnswers();
    auto a = first.get_future(), b = second.get_future();
    EXPECT_EQ(waitFor(a), scanID_);
    EXPECT_EQ(waitFor(b), scanID_);
}

TEST_F(ScanRequestsTest, RequestsToANonLoopbackHttpAddressAreRefused) {
    auto settings = this->settings();
    settings.serverURL = "http://partner.example";
    QV7ScanRequests plain(settings, platform::dispatch::makeSerialQueue("test.plain"),
                          documents() / "temp");
    std::promise<std::optional<ServiceError>> done;
    plain.run(scanID_, [&](platform::Result<Scan, ServiceError> r) {
        done.set_value(r ? std::nullopt : std::optional<ServiceError>(r.error()));
    });
    auto future = done.get_future();
    EXPECT_EQ(describe(waitFor(future)), "ScanError.runFailed");

    EXPECT_FALSE(requests_->setServerURL("http://partner.example").ok());
    EXPECT_FALSE(requests_->setServerURL("not an address").ok());
    EXPECT_TRUE(requests_->setServerURL("https://partner.example/base").ok());
    EXPECT_EQ(requests_->serverURL(), "https://partner.example/base");
}

}  // namespace
}  // namespace qv7
