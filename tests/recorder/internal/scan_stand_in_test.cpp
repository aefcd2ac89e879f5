// ctest-label: recorder
// The scan routes of the partner stand-in are strict about the recorder's side of the wire:
// along one scan's upload, every request that is not the one the recorder must send (an
// account or device header, a body other than "{}", a query item more, an altered address or
// Etag, a form not byte for byte the issued one, a step before its time, a scan never made)
// is refused and recorded as a protocol error, while the right request at the same point is
// taken.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "recorder/ScanRequests/Tasks/upload_task.h"
#include "scan_fixture.h"

namespace qv7 {
namespace {

using korvane::test::RawAnswer;
using korvane::test::RawRequest;
using korvane::test::sendRaw;
using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// What the scan's road has given so far.
struct Road {
    // The values gathered along the road. The scan id is given at the start, the upload target
    // path and query and the form fields in their answer order come from upload start, and the
    // Etag comes from the storage answer.
    std::string scanId = {}, uploadTarget = {}, etag = {};
    FormFields fields = {};
};

struct Step {
    std::string label;
    bool toStorage;  // the archive form goes to the storage listener
    std::function<RawRequest(const Road&)> request;
    int status;
    bool protocolError;
    std::function<void(Road&, const RawAnswer&)> take = nullptr;
};

// Each double quote becomes %22 and every other character is kept. For example, the Etag "e",
// quotes included, becomes %22e%22, the form upload done needs in its etag query.
std::string escaped(const std::string& etag) {
    std::string text;
    for (char c : etag) text += c == '"' ? std::string("%22") : std::string(1, c);
    return text;
}

class ScanStandInTest : public test::ScanTest {
  protected:
    // The recorder's archive form for these fields: its headers and its body as the upload
    // task writes them.
    RawRequest form(const std::string& target, const FormFields& fields, Headers extra = {},
                    Headers without = {}) {
        const std::filesystem::path archive = home_.root() / "scan.zip";
        test::writeFile(archive, "PK-archive");
        // Each call gets a new boundary from the upload task, so two forms are never byte for byte
        // alike, but each is consistent with its own Content-Type header.
        const std::string boundary = UploadTask::makeBoundary();
        const auto bodyFile = home_.root() / "form.txt";
        EXPECT_TRUE(UploadTask::writeBody(bodyFile, boundary, fields, archive).ok());
        // These are the headers the upload task sends. Content-Type comes first, and the boundary
        // step below relies on that by reading front().
        Headers headers{{"Content-Type", "multipart/form-data; boundary=" + boundary},
                        {"Accept", "*/*"},
                        {"Accept-Encoding", "gzip, deflate"},
                        {"Connection", "keep-alive"}};
        // without removes headers by name only, ignoring the values given, and extra headers are
        // appended after the standard ones.
        std::erase_if(headers, [&](const auto& header) {
            return std::any_of(without.begin(), without.end(),
                               [&](const auto& w) { return w.first == header.first; });
        });
        headers.insert(headers.end(), extra.begin(), extra.end());
        return {"POST", target, headers, test::readFile(bodyFile)};
    }
};

// A partner request is a POST with body "{}" and no headers, the shape the recorder sends to the
// partner routes.
RawRequest partner(const std::string& target, std::string body = "{}", Headers headers = {}) {
    return {"POST", target, std::move(headers), std::move(body)};
}

TEST_F(ScanStandInTest, RefusesEveryWrongRequestOfTheScanUploadAndTakesTheRightOne) {
    Road road{service_.createRecorderScan()};
    const std::string start = "/v2/scans/upload_start/", done = "/v2/scans/upload_done/",
                      run = "/v2/scans/run/";
    // A wrong step must be refused and recorded as a protocol error. A right step must be taken
    // with no protocol error and may pass values on to the road.
    auto wrong = [](std::string label, std::function<RawRequest(const Road&)> request, int status,
                    bool toStorage = false) {
        return Step{std::move(label), toStorage, std::move(request), status, true};
    };
    auto right = [](std::string label, std::function<RawRequest(const Road&)> request, int status,
                    std::function<void(Road&, const RawAnswer&)> take = nullptr,
                    bool toStorage = false) {
        return Step{std::move(label), toStorage, std::move(request),
                    status,           false,     std::move(take)};
    };
    // A made-up signature query, used only for the archive sent before upload start has issued a
    // real one.
    const std::string signature = "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Signature=0";

    // The steps run in order against one scan. Each wrong request is tried at the same point of
    // the road where the right step that follows it is then taken, and later requests are built
    // from values the earlier right steps took.
    const std::vector<Step> steps{
        // Steps before their time.
        wrong(
            "upload done before any upload",
            [&](const Road& r) { return partner(done + r.scanId + "?etag=%22e%22"); }, 409),
        wrong(
            "run before any upload", [&](const Road& r) { return partner(run + r.scanId); }, 409),
        wrong(
            "an archive before upload start",
            [&](const Road& r) { return form("/upload/" + r.scanId + signature, {}); }, 409, true),
        // Upload start.
        wrong(
            "upload start with an Authorization header",
            [&](const Road& r) {
                return partner(start + r.scanId, "{}", {{"Authorization", "Bearer at-1"}});
            },
            400),
        wrong(
            "upload start with a device-id",
            [&](const Road& r) {
                return partner(start + r.scanId, "{}",
                               {{"device-id", "5A1C0F2E-7B3D-4E9A-8C21-0D6F4B2A9E17"}});
            },
            400),
        wrong(
            "upload start without a body",
            [&](const Road& r) { return partner(start + r.scanId, ""); }, 400),
        wrong(
            "upload start with a JSON content type",
            [&](const Road& r) {
                return partner(start + r.scanId, "{}", {{"Content-Type", "application/json"}});
            },
            400),
        wrong(
            "upload start with another body",
            [&](const Road& r) { return partner(start + r.scanId, R"({"scan":1})"); }, 400),
        wrong(
            "upload start with a query item",
            [&](const Road& r) { return partner(start + r.scanId + "?x=1"); }, 400),
        wrong(
            "upload start for a scan never made",
            [&](const Road&) { return partner(start + "rscan-none"); }, 404),
        wrong(
            "upload start as GET",
            [&](const Road& r) {
                return RawRequest{"GET", start + r.scanId};
            },
            404),
        wrong(
            "upload start with the id in two segments",
            [&](const Road& r) { return partner(start + r.scanId + "/x"); }, 404),
        right(
            "upload start", [&](const Road& r) { return partner(start + r.scanId); }, 200,
            [](Road& r, const RawAnswer& answer) {
                // ordered_json keeps the params in the answer's order, which the form must repeat;
                // the step with fields sorted by name is refused.
                auto body = nlohmann::ordered_json::parse(answer.body);  // the form keeps its order
                const std::string url = body["url"];
                r.uploadTarget = url.substr(url.find('/', std::string("http://").size()));
                // Params that are not strings are kept as their JSON text.
                for (const auto& [name, value] : body["params"].items())
                    r.fields.emplace_back(
                        name, value.is_string() ? value.get<std::string>() : value.dump());
            }),
        // The archive form.
        wrong(
            "the archive as PUT",
            [&](const Road& r) {
                auto request = form(r.uploadTarget, r.fields);
                request.method = "PUT";
                return request;
            },
            404, true),
        wrong(
            "the archive with an altered signature",
            [&](const Road& r) {
                std::string target = r.uploadTarget;
                // The last character of the target, which ends the signature, flips between '0'
                // and '1', so the length stays the same and only the signature changes.
                target.back() = target.back() == '0' ? '1' : '0';
                return form(target, r.fields);
            },
            400, true),
        wrong(
            "the archive with a query item more",
            [&](const Road& r) { return form(r.uploadTarget + "&x=1", r.fields); }, 400, true),
        wrong(
            "the archive without the address's query",
            [&](const Road& r) {
                // Everything from the '?' on is dropped, leaving the bare path.
                return form(r.uploadTarget.substr(0, r.uploadTarget.find('?')), r.fields);
            },
            400, true),
        wrong(
            "the archive for a scan never made",
            [&](const Road& r) {
                return form("/upload/rscan-none" + r.uploadTarget.substr(r.uploadTarget.find('?')),
                            r.fields);
            },
            404, true),
        wrong(
            "the archive with its fields in name order",
            [&](const Road& r) {
                auto fields = r.fields;
                // Pairs sort by name and then by value, so the fields are all present but in
                // another order.
                std::sort(fields.begin(), fields.end());
                return form(r.uploadTarget, fields);
            },
            400, true),
        wrong(
            "the archive missing a field",
            [&](const Road& r) {
                auto fields = r.fields;
                // The last field is dropped.
                fields.pop_back();
                return form(r.uploadTarget, fields);
            },
            400, true),
        wrong(
            "the archive with an Authorization header",
            [&](const Road& r) {
                return form(r.uploadTarget, r.fields, {{"Authorization", "Bearer at-1"}});
            },
            400, true),
        wrong(
            "the archive without Accept",
            [&](const Road& r) {
                // Only the header name counts for removal; the empty value is ignored.
                return form(r.uploadTarget, r.fields, {}, {{"Accept", ""}});
            },
            400, true),
        wrong(
            "the archive with a boundary that is no upper-case UUID",
            [&](const Road& r) {
                auto request = form(r.uploadTarget, r.fields);
                // Lowering the whole Content-Type value changes only the boundary, since the rest
                // is lower-case already.
                auto& type = request.headers.front().second;
                for (auto& c : type) c = static_cast<char>(std::tolower(c));
                return request;
            },
            400, true),
        wrong(
            "the archive without its length",
            [&](const Road& r) {
                auto request = form(r.uploadTarget, r.fields);
                request.contentLength = false;
                return request;
            },
            411, true),
        right(
            "the archive", [&](const Road& r) { return form(r.uploadTarget, r.fields); }, 204,
            [](Road& r, const RawAnswer& answer) { r.etag = *answer.headers.value("Etag"); }, true),
        // Upload done.
        wrong(
            "run before upload done", [&](const Road& r) { return partner(run + r.scanId); }, 409),
        wrong(
            "upload done with the etag's quotes dropped",
            [&](const Road& r) {
                // substr(1, size - 2) cuts the first and last characters, the quotes, and sends
                // the rest unencoded.
                return partner(done + r.scanId + "?etag=" + r.etag.substr(1, r.etag.size() - 2));
            },
            409),
        wrong(
            "upload done with another etag",
            [&](const Road& r) { return partner(done + r.scanId + "?etag=%22other%22"); }, 409),
        wrong(
            "upload done without the etag", [&](const Road& r) { return partner(done + r.scanId); },
            400),
        wrong(
            "upload done with a query item more",
            [&](const Road& r) {
                return partner(done + r.scanId + "?etag=" + escaped(r.etag) + "&x=1");
            },
            400),
        wrong(
            "upload done with the etag twice",
            [&](const Road& r) {
                return partner(done + r.scanId + "?etag=" + escaped(r.etag) +
                               "&etag=" + escaped(r.etag));
            },
            400),
        wrong(
            "upload done for a scan never made",
            [&](const Road& r) { return partner(done + "rscan-none?etag=" + escaped(r.etag)); },
            404),
        right(
            "upload done",
            [&](const Road& r) { return partner(done + r.scanId + "?etag=" + escaped(r.etag)); },
            200),
        // Run.
        wrong(
            "run with a query item",
            [&](const Road& r) { return partner(run + r.scanId + "?x=1"); }, 400),
        wrong(
            "run without a body", [&](const Road& r) { return partner(run + r.scanId, ""); }, 400),
        wrong(
            "run for a scan never made", [&](const Road&) { return partner(run + "rscan-none"); },
            404),
        right(
            "run", [&](const Road& r) { return partner(run + r.scanId); }, 200),
    };

    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        const RawRequest request = step.request(road);
        // The journal's size before sending marks where this request's entries begin, so the
        // verdict covers only them.
        const size_t journaled = service_.journal().size();
        const RawAnswer answer =
            sendRaw(step.toStorage ? service_.storageURL() : service_.productionURL(), request);
        ASSERT_EQ(answer.status, step.status) << answer.body;
        ASSERT_EQ(service_.takeVerdict(journaled, answer, step.protocolError), "");
        // Values are taken only after both checks pass, so the road holds nothing from a refused
        // answer.
        if (step.take) step.take(road, answer);
    }
    EXPECT_EQ(json::parse(service_.requests(test::endpoint::scanRun).back().body), json::object());
}

}  // namespace
}  // namespace qv7
