// ctest-label: recorder
// The scan record as a host reads it: strict required members, tolerant optional ones, the
// local-time date form with six fraction digits, and what encoding writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "qv7/scan.h"

namespace qv7 {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Runs the test body in a fixed time zone, the process's own restored afterwards.
class InTimeZone {
  public:
    explicit InTimeZone(const char* zone) {
        // Saves TZ, if set, so the destructor can restore it; tzset makes the C library's
        // local-time functions use the new zone at once.
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the saved TZ, or unsets it when there was none, and reloads the zone, so later
    // tests see the process's own.
    ~InTimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    // Empty when TZ was unset on entry, which makes the destructor choose unsetenv over setenv.
    std::optional<std::string> old_;
};

// An exact UTC instant to the microsecond, used as the expected value for parsed local dates;
// utc(1970, 1, 1, 0, 0, 0, 500000) is half a second after the epoch.
sys_time<microseconds> utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
                           int micros) {
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second} + microseconds{micros};
}

TEST(ScanRecord, DecodingIsStrictAboutTheRequiredMembersOnly) {
    InTimeZone zone("Europe/Berlin");
    // Only the three required members; decoding must still succeed, with every optional member
    // left empty.
    const json minimal{{"id", "s-1"}, {"vendor_id", "v-1"}, {"status", "calc_ok"}};
    {
        auto scan = Scan::decode(minimal.dump());
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->id, "s-1");
        EXPECT_EQ(scan->vendorId, "v-1");
        EXPECT_EQ(scan->status, ScanStatus::calcOk);
        EXPECT_FALSE(scan->etaMinutes || scan->configName || scan->createdAt || scan->startedAt ||
                     scan->processedAt || scan->callbackURL || scan->etag);
    }

    // Each row changes the minimal record through a JSON merge patch: a null deletes that member,
    // testing a missing required one, while a number where a string belongs tests a member of the
    // wrong kind.
    struct Row {
        std::string what;
        json change;  // merged over the minimal record; null removes a member
        std::optional<std::string> error;
    };
    const std::vector<Row> failing{
        {"unknown status", {{"status", "done"}}, "Couldn't decode ScanStatus."},
        {"status of another kind", {{"status", 3}}, std::nullopt},
        {"no id", {{"id", nullptr}}, std::nullopt},
        {"id of another kind", {{"id", 7}}, std::nullopt},
        {"no vendor id", {{"vendor_id", nullptr}}, std::nullopt},
        {"no status", {{"status", nullptr}}, std::nullopt},
    };
    for (const auto& row : failing) {
        json object = minimal;
        object.merge_patch(row.change);
        std::string error;
        EXPECT_FALSE(Scan::decode(object.dump(), &error)) << row.what;
        // Only an unknown status string has a fixed message; every other failure must just report
        // some non-empty error text.
        if (row.error) {
            EXPECT_EQ(error, *row.error) << row.what;
        }
        EXPECT_FALSE(error.empty()) << row.what;
    }
    // A JSON array, and text that is not JSON at all, fail as well.
    EXPECT_FALSE(Scan::decode("[]"));
    EXPECT_FALSE(Scan::decode("not json"));

    // Optional members of the wrong kind, null, or dates not in the form read as none.
    json tolerant = minimal;
    // update assigns members outright, so config_name stays present as an explicit null. A date
    // ending in Z, one with five fraction digits, and one naming a day its month lacks are each
    // read as absent, and the decode still succeeds; the etag text is kept as it stands.
    tolerant.update({{"eta_minutes", "12"},
                     {"config_name", nullptr},
                     {"callback_url", 5},
                     {"etag", "\"e\""},
                     {"created_at", "2026-07-01T12:34:56Z"},
                     {"started_at", "2026-07-01T12:34:56.12345"},
                     {"processed_at", "2026-02-30T10:00:00.000000"}});
    auto scan = Scan::decode(tolerant.dump());
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->etaMinutes || scan->configName || scan->callbackURL || scan->createdAt ||
                 scan->startedAt || scan->processedAt);
    EXPECT_EQ(scan->etag, "\"e\"");

    // Each status string decodes to its enum value, and rawValue turns that value back into the
    // same string.
    for (const auto& [raw, status] : std::vector<std::pair<std::string, ScanStatus>>{
             {"inited", ScanStatus::inited},
             {"upload_start", ScanStatus::uploadStart},
             {"upload_done", ScanStatus::uploadDone},
             {"calc_queued", ScanStatus::calcQueued},
             {"calc_processing", ScanStatus::calcProcessing},
             {"calc_ok", ScanStatus::calcOk},
             {"calc_failure", ScanStatus::calcFailure}}) {
        json object = minimal;
        object["status"] = raw;
        EXPECT_EQ(Scan::decode(object.dump())->status, status) << raw;
        EXPECT_STREQ(rawValue(status), raw.c_str());
    }
}

// Dates are wall-clock times of the local zone, summer and winter alike.
TEST(ScanRecord, DatesAreLocalTimesWithSixFractionDigits) {
    // This zone changes its offset during the year, so the rows cover both: summer 12:34:56 local
    // is 16:34:56 UTC (UTC-4), winter 08:00 is 13:00 UTC (UTC-5). The last row's local time lies
    // before the epoch, while its instant is 500000 µs after it.
    InTimeZone zone("America/New_York");
    struct Row {
        std::string text;
        sys_time<microseconds> moment;
    };
    const std::vector<Row> rows{
        {"2026-07-01T12:34:56.123456", utc(2026, 7, 1, 16, 34, 56, 123456)},  // EDT, UTC-4
        {"2026-01-15T08:00:00.000001", utc(2026, 1, 15, 13, 0, 0, 1)},        // EST, UTC-5
        {"1969-12-31T19:00:00.500000", utc(1970, 1, 1, 0, 0, 0, 500000)},
    };
    for (const auto& row : rows) {
        auto parsed = Scan::parseDate(row.text);
        ASSERT_TRUE(parsed) << row.text;
        EXPECT_EQ(time_point_cast<microseconds>(*parsed), row.moment) << row.text;
        // Formatting the parsed value must give back the input text exactly: local time, with six
        // fraction digits.
        EXPECT_EQ(Scan::formatDate(*parsed), row.text);
        json object{
            {"id", "s"}, {"vendor_id", "v"}, {"status", "inited"}, {"started_at", row.text}};
        EXPECT_EQ(Scan::decode(object.dump())->startedAt, parsed);
    }
    // Rejected: a space in place of T, a trailing Z, month 13, hour 24, a one-digit month, and the
    // empty string.
    for (const char* text :
         {"2026-07-01 12:34:56.123456", "2026-07-01T12:34:56.123456Z", "2026-13-01T00:00:00.000000",
          "2026-07-01T24:00:00.000000", "2026-7-01T12:34:56.123456", ""}) {
        EXPECT_FALSE(Scan::parseDate(text)) << text;
    }
}

TEST(ScanRecord, EncodingWritesEveryMemberButTheEtag) {
    // In UTC, local time and UTC coincide.
    InTimeZone zone("UTC");
    json object{{"id", "s-9"},
                {"vendor_id", "v-9"},
                {"status", "calc_processing"},
                {"eta_minutes", 2.5},
                {"callback_url", "https://host.example/done"},
                {"created_at", "2026-12-14T10:20:30.123456"},
                {"etag", "\"e\""}};
    auto scan = Scan::decode(object.dump());
    ASSERT_TRUE(scan);
    const std::string text = scan->encode();
    // encode writes every member in a fixed order, absent optionals as null, and leaves out the
    // etag; eta_minutes keeps its fraction, 2.5.
    EXPECT_EQ(
        text,
        R"({"id":"s-9","vendor_id":"v-9","status":"calc_processing","eta_minutes":2.5,)"
        R"("config_name":null,"callback_url":"https://host.example/done",)"
        R"("created_at":"2026-12-14T10:20:30.123456","started_at":null,"processed_at":null})");
    // The re-decoded record has no etag. Once that is copied back it must equal the first, which
    // shows encoding loses nothing else.
    auto again = Scan::decode(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->etag, std::nullopt);
    again->etag = scan->etag;
    EXPECT_EQ(*again, *scan);
}

}  // namespace
}  // namespace qv7
