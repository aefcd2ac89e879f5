// ctest-label: partner
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/qubo/qubo_responses.h"
#include "app/qubo/scan_upload_request.h"
#include "tests/support/partner_service.h"

using namespace korvane;
using nlohmann::json;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

namespace {
std::string at(Clock::time_point time) {
    return korvane::test::PartnerService::timeText(time);
}

// Builds a response directly, bypassing JSON, so each timing rule can be tested on its own.
// Omitted timestamps and eta stay absent.
ScanStatusResponse make(CalculationStatus status, std::optional<double> eta = {},
                        std::optional<std::string> created = {},
                        std::optional<std::string> started = {},
                        std::optional<std::string> processed = {}) {
    ScanStatusResponse response;
    response.status = status;
    response.etaMinutes = eta;
    response.createdAt = std::move(created);
    response.startedAt = std::move(started);
    response.processedAt = std::move(processed);
    return response;
}
}  // namespace

// Reading is strict. An unknown status name, an eta given as a string, a missing status, a
// non-string created_at, or a non-object top level are all refused. A null eta and extra members
// are accepted.
TEST(ScanStatusResponse, ReadsStrictly) {
    struct Case {
        const char* text;
        bool readable;
    };
    const Case cases[] = {
        {R"({"status":"calc_processing"})", true},
        {R"({"status":"calc_ok","eta_minutes":null})", true},
        {R"({"status":"calc_ok","eta_minutes":2.5,"extra":[1]})", true},
        {R"({"status":"calc_done"})", false},
        {R"({"status":"calc_ok","eta_minutes":"3"})", false},
        {R"({"eta_minutes":3})", false},
        {R"({"status":"calc_ok","created_at":5})", false},
        {R"(["calc_ok"])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanStatusResponse::fromJSON(json::parse(c.text)).ok(), c.readable) << c.text;
    }
    auto eta =
        ScanStatusResponse::fromJSON(json::parse(R"({"status":"calc_queued","eta_minutes":3})"));
    EXPECT_EQ(eta->etaMinutes, 3.0);
    EXPECT_EQ(eta->status, CalculationStatus::calcQueued);
}

// The eta is counted from created_at when present, else from started_at. Created 10 minutes ago
// with an eta of 15 leaves 5 minutes (300 s); started 2 minutes ago leaves 13 minutes (780 s). An
// eta of 1 against 5 minutes elapsed, a timestamp without fraction, or no eta give no value. An
// eta of 2.5 at creation gives 150 s.
TEST(ScanStatusResponse, RemainingSecondsCountFromCreatedAtElseStartedAt) {
    auto now = Clock::now();
    ScanStatusResponse both =
        make(CalculationStatus::calcProcessing, 15.0, at(now - minutes(10)), at(now - minutes(2)));
    EXPECT_NEAR(*both.remainingSeconds(now), 300, 1);
    ScanStatusResponse started =
        make(CalculationStatus::calcProcessing, 15.0, {}, at(now - minutes(2)));
    EXPECT_NEAR(*started.remainingSeconds(now), 780, 1);
    ScanStatusResponse overdue = make(CalculationStatus::calcProcessing, 1.0, at(now - minutes(5)));
    EXPECT_FALSE(overdue.remainingSeconds(now).has_value());
    ScanStatusResponse noFraction =
        make(CalculationStatus::calcProcessing, 15.0, "2030-01-01T10:00:00");
    EXPECT_FALSE(noFraction.remainingSeconds(now).has_value());
    ScanStatusResponse noEta = make(CalculationStatus::calcProcessing, {}, at(now));
    EXPECT_FALSE(noEta.remainingSeconds(now).has_value());
    EXPECT_NEAR(*make(CalculationStatus::calcQueued, 2.5, at(now)).remainingSeconds(now), 150, 1);
}

// created_at lies 5 minutes 0.5 s after processed_at, yet the result is positive 300.5. A
// processed_at without fractional seconds cannot be read, and missing timestamps give no value.
TEST(ScanStatusResponse, CalculationSecondsIsThePositiveDifference) {
    ScanStatusResponse done = make(CalculationStatus::calcOk, {}, "2022-03-01T10:15:30.500", {},
                                   "2022-03-01T10:10:30.000");
    EXPECT_NEAR(*done.calculationSeconds(), 300.5, 1e-6);
    done.processedAt = "2022-03-01T10:10:30";
    EXPECT_FALSE(done.calculationSeconds().has_value());
    EXPECT_FALSE(make(CalculationStatus::calcOk).calculationSeconds().has_value());
}

// Absent members are left out of the output rather than written as null. A fully filled response
// reads back equal to itself.
TEST(ScanStatusResponse, WritesBackWithoutAbsentMembersAndReadsBackEqual) {
    ScanStatusResponse sparse = make(CalculationStatus::calcOk);
    EXPECT_EQ(sparse.toJSON(), json({{"status", "calc_ok"}}));
    ScanStatusResponse full =
        make(CalculationStatus::calcFailure, 1.5, "2022-03-01T10:15:30.1", "x", "y");
    EXPECT_EQ(*ScanStatusResponse::fromJSON(full.toJSON()), full);
}

// Only the form with 'T', fractional seconds and no zone suffix is read, and it is taken as UTC.
// Whole seconds, a trailing Z, a space separator, an empty string and junk are all refused.
TEST(PartnerTime, ReadsTheServiceFormAsUTC) {
    auto time = parseQuboTime("2022-03-01T10:15:30.123");
    ASSERT_TRUE(time.has_value());
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    EXPECT_EQ(millis, 1646129730123);
    for (const char* text : {"2022-03-01T10:15:30", "2022-03-01T10:15:30.1Z",
                             "2022-03-01 10:15:30.1", "", "garbage"}) {
        EXPECT_FALSE(parseQuboTime(text).has_value()) << text;
    }
}

// Each record requires all of its members with the right types. The model URL must parse as a URL.
// Upload params must be an object whose values are strings, and an empty object is accepted.
TEST(PartnerRecords, ReadTheirRequiredMembers) {
    EXPECT_TRUE(
        JWTResponse::fromJSON(json::parse(R"({"access_token":"a","refresh_token":"r"})")).ok());
    EXPECT_FALSE(JWTResponse::fromJSON(json::parse(R"({"access_token":"a"})")).ok());
    auto init = AvatarInitResponse::fromJSON(
        json::parse(R"({"id":"av","scan_id":"sc","status":"inited"})"));
    EXPECT_EQ(init->avatarId, "av");
    EXPECT_EQ(init->scanId, "sc");
    EXPECT_FALSE(AvatarInitResponse::fromJSON(json::parse(R"({"id":1,"scan_id":"sc"})")).ok());
    EXPECT_TRUE(AvatarGetModelResponse::fromJSON(
                    json::parse(R"({"url":"https://h.example/m.fbx","scan_id":"s","status":"x"})"))
                    .ok());
    EXPECT_FALSE(AvatarGetModelResponse::fromJSON(
                     json::parse(R"({"url":"https://h.example/m.fbx","scan_id":"s"})"))
                     .ok());
    EXPECT_FALSE(AvatarGetModelResponse::fromJSON(
                     json::parse(R"({"url":"not a url","scan_id":"s","status":"x"})"))
                     .ok());
    EXPECT_EQ(
        ErrorDetail::fromJSON(json::parse(R"({"detail":"REGISTER_USER_ALREADY_EXISTS"})"))->detail,
        "REGISTER_USER_ALREADY_EXISTS");
    EXPECT_TRUE(
        ScanUploadRespone::fromJSON(json::parse(R"({"url":"https://u","params":{}})")).ok());
    EXPECT_FALSE(
        ScanUploadRespone::fromJSON(json::parse(R"({"url":"https://u","params":{"a":1}})")).ok());
    EXPECT_FALSE(ScanUploadRespone::fromJSON(json::parse(R"({"url":"https://u"})")).ok());
}

// With no params, the body is a single file part named "file", typed application/zip and carrying
// the given file name. With params, text fields come first and the archive last. "a" is placed
// before "z" although it was given after it, and the field whose value is not UTF-8 is dropped.
TEST(ScanUploadRequest, PutsFieldsFirstAndTheArchiveLastAsFile) {
    ScanUploadRequestInfo empty{std::filesystem::path("/tmp/a.zip"), "https://u", "scan-1.zip", {}};
    auto alone = empty.multipartBody();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].name, "file");
    EXPECT_EQ(alone[0].fileName, "scan-1.zip");
    EXPECT_EQ(alone[0].contentType, "application/zip");

    ScanUploadRequestInfo info{std::vector<unsigned char>{'P', 'K'},
                               "https://u?q=1",
                               "s.zip",
                               {{"z", "last"}, {"a", "é"}, {"bad", std::string("\xff")}}};
    auto parts = info.multipartBody();
    ASSERT_EQ(parts.size(), 3u);  // the field that is not UTF-8 is left out
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        EXPECT_FALSE(parts[i].fileName.has_value());
        EXPECT_EQ(parts[i].contentType, "text/plain;charset=UTF-8");
    }
    EXPECT_EQ(parts[0].name, "a");
    EXPECT_EQ(std::get<std::vector<unsigned char>>(parts[0].body).size(),
              2u);  // "é" as its UTF-8 bytes
    EXPECT_EQ(parts.back().name, "file");
}
