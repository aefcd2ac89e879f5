// ctest-label: partner
// The partner stand-in is strict: along the avatar's road, every request that is not the one
// the app must send (method, path, query, the device and account headers, the body's shape,
// a step out of order, an id or address the service never issued) is refused and recorded
// as a protocol error, while the right request at the same point is taken. A test whose
// client spoke wrongly fails, even when it checked nothing else.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/partner_service.h"

using korvane::test::PartnerService;
using korvane::test::RawAnswer;
using korvane::test::RawRequest;
using korvane::test::sendRaw;
using nlohmann::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kVendor = "5A1C0F2E-7B3D-4E9A-8C21-0D6F4B2A9E17";

// What the road has given so far: the token, the avatar and scan, the upload address and its
// fields, the Etag and the model address.
struct Road {
    // Filled in only by the take callbacks of right steps, so every later request builds on values
    // the service really issued; wrong steps never change it.
    std::string token, avatarId, scanId, uploadTarget, etag, modelTarget;
    // The upload form fields from upload start's params, in the order the answer's JSON object
    // yields them.
    std::vector<std::pair<std::string, std::string>> fields;

    // Headers for the API routes: the device id plus the bearer token; before login the token is
    // empty, leaving just "Bearer ".
    Headers api() const { return {{"device-id", kVendor}, {"Authorization", "Bearer " + token}}; }
    // The API headers plus a JSON content type, for routes that carry a JSON body.
    Headers apiJSON() const {
        auto headers = api();
        headers.emplace_back("Content-Type", "application/json");
        return headers;
    }
};

// The app's upload form: the fields in any order, then the archive as "<scan id>.zip".
struct Form {
    std::vector<std::pair<std::string, std::string>> fields;
    // The defaults are what the right upload uses: part "file", type application/zip; wrong steps
    // change one of them at a time.
    std::string fileName, fileType = "application/zip", partName = "file";
};

// Builds a multipart PUT with each field as a plain-text part, then the file part holding the
// fixed content "PK-archive", closed by the final boundary; extra headers go after the multipart
// content type.
RawRequest upload(const std::string& target, const Form& form, Headers extra = {}) {
    const std::string boundary = "korvane-test-boundary";
    std::string body;
    for (const auto& [name, value] : form.fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\nContent-Type: text/plain;charset=UTF-8\r\n\r\n" + value + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + form.partName +
            "\"; filename=\"" + form.fileName + "\"\r\nContent-Type: " + form.fileType +
            "\r\n\r\nPK-archive\r\n--" + boundary + "--\r\n";
    Headers headers{{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    // The method is always PUT; a step that wants another method overwrites request.method
    // afterwards.
    return {"PUT", target, headers, body};
}

// A step of the road: the request, the status it must get, whether that is a refusal as a
// protocol error, and what a right answer adds to the road.
struct Step {
    // Shown through SCOPED_TRACE, so a failing assertion names the step.
    std::string label;
    // Built from the road as it stands when the step runs, not when the list is made.
    std::function<RawRequest(const Road&)> request;
    int status;
    // True when the service must record this request as a protocol error; false when it must
    // record none, even for a 401 answer.
    bool protocolError;
    // Null means a right answer adds nothing to the road.
    std::function<void(Road&, const RawAnswer&)> take = nullptr;
};

// A wrong step never has a take callback, so a refused request cannot alter the road.
Step wrong(std::string label, std::function<RawRequest(const Road&)> request, int status) {
    return {std::move(label), std::move(request), status, true};
}
// The status defaults to 200, which the run, status, download, upload done and delete steps rely
// on.
Step right(std::string label, std::function<RawRequest(const Road&)> request, int status = 200,
           std::function<void(Road&, const RawAnswer&)> take = nullptr) {
    return {std::move(label), std::move(request), status, false, std::move(take)};
}

// An Etag as a query value: its quotes escaped.
std::string escaped(const std::string& etag) {
    // Only quotes change: "\"e1\"" becomes "%22e1%22", and every other character is copied as it
    // is.
    std::string text;
    for (char c : etag) text += c == '"' ? std::string("%22") : std::string(1, c);
    return text;
}

// Without a '?', find returns npos and substr(0, npos) keeps the whole target.
std::string withoutQuery(const std::string& target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

TEST(PartnerStandIn, RefusesEveryWrongRequestOfTheAvatarRoadAndTakesTheRightOne) {
    PartnerService service;
    const std::string email = "someone@korvane.app", password = "pw";
    // Only this account can log in; the register step creates a different address.
    service.registerAccount(email, password);
    const Headers device{{"device-id", kVendor}};
    // The right login body is form text with exactly these two pairs; a third pair, a JSON body or
    // the pairs in the query are each refused.
    const std::string loginForm = "username=" + email + "&password=" + password;
    const std::string registerBody =
        json{{"full_name", "someone"}, {"email", "new@korvane.app"}, {"password", "p"}}.dump();
    // Copies the headers given and adds a JSON content type; json_({}) yields that content type
    // with no device id.
    auto json_ = [](Headers headers) {
        headers.emplace_back("Content-Type", "application/json");
        return headers;
    };

    // Every wrong step must get its status and a recorded protocol error; every right step must
    // get its status and record none.
    const std::vector<Step> steps{
        // Account.
        wrong(
            "register as GET",
            [&](const Road&) {
                // A wrong method on a known path gets 404, like an unknown route, while a
                // malformed request on the right method gets 400.
                return RawRequest{"GET", "/v1/users/register", device};
            },
            404),
        wrong(
            "register without device-id",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/register", json_({}), registerBody};
            },
            400),
        wrong(
            "register without full_name",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/register", json_(device),
                                  json{{"email", "x@korvane.app"}, {"password", "p"}}.dump()};
            },
            400),
        wrong(
            "register with a member more",
            [&](const Road&) {
                auto body = json::parse(registerBody);
                body["age"] = "3";
                return RawRequest{"POST", "/v1/users/register", json_(device), body.dump()};
            },
            400),
        wrong(
            "register as form text",
            [&](const Road&) {
                Headers headers = device;
                headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
                return RawRequest{"POST", "/v1/users/register", headers, loginForm};
            },
            400),
        wrong(
            "register with a query item",
            [&](const Road&) {
                // A query item on a route that takes none is refused with 400.
                return RawRequest{"POST", "/v1/users/register?x=1", json_(device), registerBody};
            },
            400),
        right(
            "register",
            [&](const Road&) {
                // Registration is answered 201, not the default 200.
                return RawRequest{"POST", "/v1/users/register", json_(device), registerBody};
            },
            201),
        wrong(
            "login with an Authorization header",
            [&](const Road&) {
                // Login must go without any Authorization header, even an old bearer.
                Headers headers = device;
                headers.emplace_back("Authorization", "Bearer at-old");
                return RawRequest{"POST", "/v1/users/login/jwt", headers, loginForm};
            },
            400),
        wrong(
            "login with a JSON body",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/login/jwt", json_(device),
                                  json{{"username", email}, {"password", password}}.dump()};
            },
            400),
        wrong(
            "login with a third form pair",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/login/jwt", device, loginForm + "&grant=1"};
            },
            400),
        wrong(
            "login with a lower-case device-id",
            [&](const Road&) {
                std::string lower = kVendor;
                // Lower-cases every character of the device id, leaving the rest of the request
                // right.
                for (auto& c : lower) c = static_cast<char>(std::tolower(c));
                return RawRequest{"POST", "/v1/users/login/jwt", {{"device-id", lower}}, loginForm};
            },
            400),
        wrong(
            "login with the pairs in the query",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/login/jwt?" + loginForm, device};
            },
            400),
        right(
            "login",
            [&](const Road&) {
                return RawRequest{"POST", "/v1/users/login/jwt", device, loginForm};
            },
            200,
            [](Road& road, const RawAnswer& answer) {
                // The access token becomes the bearer for every later API request through
                // road.api().
                road.token = json::parse(answer.body)["access_token"];
            }),
        wrong(
            "token refresh without its member",
            [&](const Road& road) {
                // The route and headers are right, but a body lacking the refresh member is
                // refused with 400.
                return RawRequest{"POST", "/v1/users/refresh/jwt", road.apiJSON(), "{}"};
            },
            400),
        // Avatar init.
        right(
            "avatar init without a token is answered 401, not a protocol error",
            [&](const Road&) {
                return RawRequest{"POST", "/v2/user_avatars/init?source=pelmora", json_(device),
                                  R"({"storage":"GCS"})"};
            },
            401),
        wrong(
            "avatar init without source",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/init", road.apiJSON(),
                                  R"({"storage":"GCS"})"};
            },
            400),
        wrong(
            "avatar init from another source",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/init?source=other", road.apiJSON(),
                                  R"({"storage":"GCS"})"};
            },
            400),
        wrong(
            "avatar init with another storage",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/init?source=pelmora", road.apiJSON(),
                                  R"({"storage":"S3"})"};
            },
            400),
        wrong(
            "avatar init without a body",
            [&](const Road& road) {
                // Neither a body nor a JSON content type is sent.
                return RawRequest{"POST", "/v2/user_avatars/init?source=pelmora", road.api()};
            },
            400),
        wrong(
            "avatar init as PUT",
            [&](const Road& road) {
                return RawRequest{"PUT", "/v2/user_avatars/init?source=pelmora", road.apiJSON(),
                                  R"({"storage":"GCS"})"};
            },
            404),
        wrong(
            "avatar init with a token that is no bearer",
            [&](const Road& road) {
                // A token without the "Bearer " prefix is malformed and gets 400, unlike the
                // missing token above, which gets 401.
                return RawRequest{"POST",
                                  "/v2/user_avatars/init?source=pelmora",
                                  {{"device-id", kVendor},
                                   {"Authorization", road.token},
                                   {"Content-Type", "application/json"}},
                                  R"({"storage":"GCS"})"};
            },
            400),
        right(
            "avatar init",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/init?source=pelmora", road.apiJSON(),
                                  R"({"storage":"GCS"})"};
            },
            200,
            [](Road& road, const RawAnswer& answer) {
                // The avatar id names the avatar for status, model and delete; the scan id names
                // the scan for the upload steps and run.
                auto body = json::parse(answer.body);
                road.avatarId = body["id"];
                road.scanId = body["scan_id"];
            }),
        // Steps before their time.
        wrong(
            "upload before upload start",
            [&](const Road& road) {
                // No upload address has been issued yet, so a made-up signed query is used; the
                // service answers 409 because the step comes too early.
                return upload("/upload/" + road.scanId +
                                  "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Signature=0",
                              {{}, road.scanId + ".zip"});
            },
            409),
        wrong(
            "upload done before any upload",
            [&](const Road& road) {
                // The etag query carries a quoted value escaped as %22; the answer is still 409,
                // since nothing has been uploaded.
                return RawRequest{"POST", "/v2/scans/upload_done/" + road.scanId + "?etag=%22e%22",
                                  road.api()};
            },
            409),
        wrong(
            "run before upload done",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/run/" + road.scanId, road.api()};
            },
            409),
        // Upload start.
        wrong(
            "upload start for a scan never made",
            [&](const Road& road) {
                // An id the service never issued is answered 404, not 400.
                return RawRequest{"POST", "/v2/scans/upload_start/scan-none", road.api()};
            },
            404),
        wrong(
            "upload start with a body",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/upload_start/" + road.scanId, road.apiJSON(),
                                  "{}"};
            },
            400),
        wrong(
            "upload start with a query item",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/upload_start/" + road.scanId + "?x=1",
                                  road.api()};
            },
            400),
        wrong(
            "upload start as GET",
            [&](const Road& road) {
                return RawRequest{"GET", "/v2/scans/upload_start/" + road.scanId, road.api()};
            },
            404),
        right(
            "upload start",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/upload_start/" + road.scanId, road.api()};
            },
            200,
            [](Road& road, const RawAnswer& answer) {
                auto body = json::parse(answer.body);
                const std::string url = body["url"];
                road.uploadTarget = url.substr(url.find('/', std::string("http://").size()));
                // Each params member is read as a string and kept as a form field.
                for (const auto& [name, value] : body["params"].items())
                    road.fields.emplace_back(name, value.get<std::string>());
            }),
        // The presigned upload.
        wrong(
            "upload with a device-id",
            [&](const Road& road) {
                // The signed upload must carry none of the API headers: with the device id or the
                // bearer it is refused with 400.
                return upload(road.uploadTarget, {road.fields, road.scanId + ".zip"},
                              {{"device-id", kVendor}});
            },
            400),
        wrong(
            "upload with an Authorization header",
            [&](const Road& road) {
                return upload(road.uploadTarget, {road.fields, road.scanId + ".zip"},
                              {{"Authorization", "Bearer " + road.token}});
            },
            400),
        wrong(
            "upload as POST",
            [&](const Road& road) {
                // Even with a right form, POST on the upload address gets 404, like any wrong
                // method.
                auto request = upload(road.uploadTarget, {road.fields, road.scanId + ".zip"});
                request.method = "POST";
                return request;
            },
            404),
        wrong(
            "upload with an altered signature",
            [&](const Road& road) {
                std::string target = road.uploadTarget;
                // Flips the target's last character between '0' and '1', so it differs from the
                // issued address whatever that character was.
                target.back() = target.back() == '0' ? '1' : '0';
                return upload(target, {road.fields, road.scanId + ".zip"});
            },
            400),
        wrong(
            "upload with a query item more",
            [&](const Road& road) {
                // The issued target already has a query, so the extra item joins with '&'.
                return upload(road.uploadTarget + "&x=1", {road.fields, road.scanId + ".zip"});
            },
            400),
        wrong(
            "upload without the query",
            [&](const Road& road) {
                return upload(withoutQuery(road.uploadTarget), {road.fields, road.scanId + ".zip"});
            },
            400),
        wrong(
            "upload missing a form field",
            [&](const Road& road) {
                auto fields = road.fields;
                // Drops the last issued field.
                fields.pop_back();
                return upload(road.uploadTarget, {fields, road.scanId + ".zip"});
            },
            400),
        wrong(
            "upload with a form field changed",
            [&](const Road& road) {
                auto fields = road.fields;
                // Appends "x" to the first field's value.
                fields.front().second += "x";
                return upload(road.uploadTarget, {fields, road.scanId + ".zip"});
            },
            400),
        wrong(
            "upload with the archive under another part name",
            [&](const Road& road) {
                return upload(road.uploadTarget,
                              {road.fields, road.scanId + ".zip", "application/zip", "archive"});
            },
            400),
        wrong(
            "upload with another file name",
            [&](const Road& road) {
                // The file name must be "<scan id>.zip"; a fixed name is refused.
                return upload(road.uploadTarget, {road.fields, "scan.zip"});
            },
            400),
        wrong(
            "upload with another archive type",
            [&](const Road& road) {
                return upload(road.uploadTarget,
                              {road.fields, road.scanId + ".zip", "application/octet-stream"});
            },
            400),
        wrong(
            "upload that is no form",
            [&](const Road& road) {
                // A raw archive body that is not multipart is refused with 400.
                return RawRequest{
                    "PUT", road.uploadTarget, {{"Content-Type", "application/zip"}}, "PK"};
            },
            400),
        right(
            "upload, its fields in another order",
            [&](const Road& road) {
                auto fields = road.fields;
                std::reverse(fields.begin(), fields.end());
                return upload(road.uploadTarget, {fields, road.scanId + ".zip"});
            },
            200,
            [](Road& road, const RawAnswer& answer) { road.etag = *answer.headers.value("Etag"); }),
        // Upload done.
        wrong(
            "upload done without the etag",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/upload_done/" + road.scanId, road.api()};
            },
            400),
        wrong(
            "upload done with the etag's quotes dropped",
            [&](const Road& road) {
                // Stripping the first and last character drops the quotes; the query is well
                // formed but names no issued etag, so it gets 409, not 400.
                return RawRequest{"POST",
                                  "/v2/scans/upload_done/" + road.scanId +
                                      "?etag=" + road.etag.substr(1, road.etag.size() - 2),
                                  road.api()};
            },
            409),
        wrong(
            "upload done with another etag",
            [&](const Road& road) {
                return RawRequest{"POST",
                                  "/v2/scans/upload_done/" + road.scanId + "?etag=%22other%22",
                                  road.api()};
            },
            409),
        wrong(
            "upload done with a query item more",
            [&](const Road& road) {
                // The right escaped etag with one item added is refused with 400.
                return RawRequest{
                    "POST",
                    "/v2/scans/upload_done/" + road.scanId + "?etag=" + escaped(road.etag) + "&x=1",
                    road.api()};
            },
            400),
        wrong(
            "upload done with a body",
            [&](const Road& road) {
                return RawRequest{
                    "POST", "/v2/scans/upload_done/" + road.scanId + "?etag=" + escaped(road.etag),
                    road.apiJSON(), "{}"};
            },
            400),
        wrong(
            "upload done without device-id",
            [&](const Road& road) {
                // Only the Authorization header is sent, without the device id.
                return RawRequest{
                    "POST",
                    "/v2/scans/upload_done/" + road.scanId + "?etag=" + escaped(road.etag),
                    {{"Authorization", "Bearer " + road.token}}};
            },
            400),
        right("upload done",
              [&](const Road& road) {
                  // Uses the default 200 and adds nothing to the road; the scan can now run.
                  return RawRequest{
                      "POST",
                      "/v2/scans/upload_done/" + road.scanId + "?etag=" + escaped(road.etag),
                      road.api()};
              }),
        // Run, status and model.
        wrong(
            "model address before the scan ran",
            [&](const Road& road) {
                // Asking for the model before the run is a step out of order and gets 409.
                return RawRequest{"POST", "/v2/user_avatars/model/" + road.avatarId + "?format=fbx",
                                  road.api()};
            },
            409),
        wrong(
            "run with a query item",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/scans/run/" + road.scanId + "?now=1", road.api()};
            },
            400),
        wrong(
            "run with the id in two segments",
            [&](const Road& road) {
                // An extra path segment matches no route, so it gets 404.
                return RawRequest{"POST", "/v2/scans/run/" + road.scanId + "/x", road.api()};
            },
            404),
        right("run",
              [&](const Road& road) {
                  return RawRequest{"POST", "/v2/scans/run/" + road.scanId, road.api()};
              }),
        wrong(
            "status of an avatar never made",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/scan/avatar-none", road.api()};
            },
            404),
        wrong(
            "status as GET",
            [&](const Road& road) {
                return RawRequest{"GET", "/v2/user_avatars/scan/" + road.avatarId, road.api()};
            },
            404),
        right("status",
              [&](const Road& road) {
                  return RawRequest{"POST", "/v2/user_avatars/scan/" + road.avatarId, road.api()};
              }),
        wrong(
            "model address without format",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/model/" + road.avatarId, road.api()};
            },
            400),
        wrong(
            "model address in another format",
            [&](const Road& road) {
                // Only format=fbx is accepted; another format or none at all gets 400.
                return RawRequest{"POST", "/v2/user_avatars/model/" + road.avatarId + "?format=obj",
                                  road.api()};
            },
            400),
        right(
            "model address",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/model/" + road.avatarId + "?format=fbx",
                                  road.api()};
            },
            200,
            [](Road& road, const RawAnswer& answer) {
                const std::string url = json::parse(answer.body)["url"];
                // Strips scheme and host the same way as the upload address.
                road.modelTarget = url.substr(url.find('/', std::string("http://").size()));
            }),
        wrong(
            "download with an altered signature",
            [&](const Road& road) {
                // Replaces the issued query with a made-up signature, which gets 400, while a
                // model path never issued gets 404.
                return RawRequest{"GET", withoutQuery(road.modelTarget) + "?X-Goog-Signature=0"};
            },
            400),
        wrong(
            "download with a device-id",
            [&](const Road& road) {
                // The download is a plain signed GET; adding the device id gets it refused.
                return RawRequest{"GET", road.modelTarget, device};
            },
            400),
        wrong(
            "download of a model never issued",
            [&](const Road&) {
                return RawRequest{"GET", "/models/avatar-none.fbx?X-Goog-Signature=0"};
            },
            404),
        right("download",
              [&](const Road& road) {
                  // No headers at all, only the issued path and query.
                  return RawRequest{"GET", road.modelTarget};
              }),
        // Delete and the rest.
        wrong(
            "delete with a body",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/delete/" + road.avatarId,
                                  road.apiJSON(), "{}"};
            },
            400),
        wrong(
            "delete of an avatar never made",
            [&](const Road& road) {
                return RawRequest{"POST", "/v2/user_avatars/delete/avatar-none", road.api()};
            },
            404),
        wrong(
            "a route the service does not have",
            [&](const Road& road) {
                // A POST with right headers to a route the service lacks still gets 404.
                return RawRequest{"POST", "/v2/scans/cancel/" + road.scanId, road.api()};
            },
            404),
        right("delete",
              [&](const Road& road) {
                  return RawRequest{"POST", "/v2/user_avatars/delete/" + road.avatarId, road.api()};
              }),
    };

    // The road starts empty: the token stays empty until login, the ids until avatar init.
    Road road;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        const RawRequest request = step.request(road);
        // The journal size before sending marks where this request's entries begin, so the verdict
        // concerns only what this request added.
        const size_t journaled = service.journal().size();
        const RawAnswer answer = sendRaw(service.productionURL(), request);
        // ASSERT stops the loop at the first mismatch, since later steps rely on the road; the
        // answer body is printed to show why.
        ASSERT_EQ(answer.status, step.status) << answer.body;
        // The step passes only when takeVerdict returns an empty string for the entries after
        // journaled, given this answer and whether a protocol error was expected.
        ASSERT_EQ(service.takeVerdict(journaled, answer, step.protocolError), "");
        // The road is updated only after both checks have passed.
        if (step.take) step.take(road, answer);
    }
    // Only the avatar from init was deleted; the delete with a body and the one for avatar-none
    // removed nothing.
    EXPECT_EQ(service.deletedAvatars(), std::vector<std::string>{road.avatarId});
}

// A wrong request left untaken fails the test that owns the stand-in.
TEST(PartnerStandIn, AProtocolErrorNobodyTookFailsTheTest) {
    // The service lives only inside the checked block, so the failure it raises for the untaken
    // protocol error falls within EXPECT_NONFATAL_FAILURE, whose message must contain the given
    // text.
    EXPECT_NONFATAL_FAILURE(
        {
            PartnerService service;
            (void)sendRaw(service.productionURL(), {"GET", "/v1/users/register"});
        },
        "GET /v1/users/register (unknown): no GET route /v1/users/register");
}

// A fault answers only right requests: a wrong one is refused as such, and the fault stays
// for the next right one.
TEST(PartnerStandIn, AFaultNeverHidesAWrongRequest) {
    PartnerService service;
    // A fault on the login route that answers 503 with an empty JSON object.
    service.setFault("login", korvane::test::PartnerFault::answer(503, "{}", 1));
    const Headers device{{"device-id", kVendor}};
    // A login form with only the username is malformed and gets 400 even while the fault is set.
    EXPECT_EQ(
        sendRaw(service.productionURL(), {"POST", "/v1/users/login/jwt", device, "username=a"})
            .status,
        400);
    // The refusal is recorded as exactly one protocol error; taking it keeps it from being left
    // untaken, which the previous test shows would fail.
    EXPECT_EQ(service.takeProtocolErrors().size(), 1u);
    // The well-formed login then gets the fault's 503, so the wrong request did not use the fault
    // up.
    EXPECT_EQ(sendRaw(service.productionURL(),
                      {"POST", "/v1/users/login/jwt", device, "username=a&password=b"})
                  .status,
              503);
}
