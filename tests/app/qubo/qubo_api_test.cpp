// ctest-label: partner
// The partner wire protocol, asserted on the stand-in's journal: every endpoint's method,
// path, query, body and headers, and that only 2xx answers count as success.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_credentials.h"
#include "app/qubo/user_scan.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::PartnerFault;
using korvane::test::PartnerTestEnvironment;
using korvane::test::pumpMainUntil;
using korvane::test::RecordedRequest;
namespace endpoint = korvane::test::partner_endpoint;
namespace net = platform::net;
using nlohmann::json;

namespace {

// Wraps the endpoint in a shared pointer, hands it to the environment's provider, and runs the
// main loop until the completion callback has stored a result. The callback captures `result` by
// reference, so the wait has to finish before this function returns. The handle stays in a local
// for the whole wait.
net::HttpResult send(PartnerTestEnvironment& env, QuboAPI target) {
    std::optional<net::HttpResult> result;
    auto handle = env.provider()->request(std::make_shared<QuboAPI>(std::move(target)),
                                          [&](net::HttpResult r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    return std::move(*result);
}

void signInFirst(PartnerTestEnvironment& env) {
    env.service.registerAccount(env.email(), env.password());
    auto login = send(env, QuboAPI::login({env.email(), env.password()}));
    ASSERT_TRUE(login.ok());
    auto tokens = JWTResponse::fromJSON(json::parse(login->bodyText()));
    ASSERT_TRUE(QuboCredentials::shared().store(tokens->accessToken, tokens->refreshToken).ok());
}

// Writes fixed bytes atomically and returns the same path, so a call can be used inline as the
// upload's archive.
std::filesystem::path writeArchive(const std::filesystem::path& path) {
    EXPECT_TRUE(platform::storage::writeAtomically(path, std::string("PK-archive-bytes")).ok());
    return path;
}

}  // namespace

// Runs the whole flow in order, because each step needs a value from an earlier answer. Init
// yields the scan and avatar ids, upload start yields the presigned URL and form params, the
// upload's Etag feeds upload done, and the model answer yields the download URL. Then the journal
// is checked against the table.
TEST(QuboAPIWire, EveryEndpointSendsItsMethodPathQueryBodyAndHeaders) {
    PartnerTestEnvironment env;
    signInFirst(env);
    const std::string token = *QuboCredentials::shared().accessToken();
    const std::string bearer = "Bearer " + token;

    auto initAnswer = send(env, QuboAPI::avatarInit());
    auto avatar = AvatarInitResponse::fromJSON(json::parse(initAnswer->bodyText()));
    ASSERT_TRUE(avatar.ok());
    const std::string scanId = avatar->scanId, avatarId = avatar->avatarId;

    auto uploadStart = send(env, QuboAPI::scanUploadStart(scanId));
    ASSERT_TRUE(uploadStart.ok());
    auto target = ScanUploadRespone::fromJSON(json::parse(uploadStart->bodyText()));
    ASSERT_TRUE(target.ok());
    auto archive = writeArchive(env.home.root() / "scan.zip");
    auto upload =
        send(env, QuboAPI::scanUploadData({archive, target->url, scanId + ".zip", target->params}));
    ASSERT_TRUE(upload.ok());
    // The Etag comes back from the upload response. It is passed unchanged to `scanUploadDone`,
    // and the table below expects it as that request's `etag` query value.
    std::string etag = *upload->headers.value("Etag");
    ASSERT_TRUE(send(env, QuboAPI::scanUploadDone(scanId, etag)).ok());
    ASSERT_TRUE(send(env, QuboAPI::scanRun(scanId)).ok());
    ASSERT_TRUE(send(env, QuboAPI::scanCheck(avatarId)).ok());
    auto model = send(env, QuboAPI::avatarGetModel(avatarId));
    ASSERT_TRUE(model.ok());
    auto modelAnswer = AvatarGetModelResponse::fromJSON(json::parse(model->bodyText()));
    ASSERT_TRUE(send(env, QuboAPI::download(avatarId, modelAnswer->url)).ok());
    ASSERT_TRUE(send(env, QuboAPI::deleteAvatar(avatarId)).ok());
    // Refresh and register use fixed arguments so that their JSON bodies can be compared exactly
    // further down.
    ASSERT_TRUE(send(env, QuboAPI::refreshToken("rt-1")).ok());
    ASSERT_TRUE(send(env, QuboAPI::registerUser({"full", "someone@korvane.app", "pw"})).ok());

    // Expected wire shape for one endpoint. `deviceId` and `authorization` say whether that header
    // must carry the exact vendor id or Bearer value, or must be absent.
    struct Row {
        std::string endpoint, method, path;
        std::vector<std::pair<std::string, std::string>> query;
        bool deviceId, authorization;
    };
    // The upload and download rows go to presigned addresses and expect neither header. Login
    // expects the device id but no Authorization.
    const std::vector<Row> table{
        {endpoint::avatarInit,
         "POST",
         "/v2/user_avatars/init",
         {{"source", "pelmora"}},
         true,
         true},
        {endpoint::scanUploadStart, "POST", "/v2/scans/upload_start/" + scanId, {}, true, true},
        {endpoint::scanUploadData, "PUT", "/upload/" + scanId, {}, false, false},
        {endpoint::scanUploadDone,
         "POST",
         "/v2/scans/upload_done/" + scanId,
         {{"etag", etag}},
         true,
         true},
        {endpoint::scanRun, "POST", "/v2/scans/run/" + scanId, {}, true, true},
        {endpoint::scanCheck, "POST", "/v2/user_avatars/scan/" + avatarId, {}, true, true},
        {endpoint::avatarGetModel,
         "POST",
         "/v2/user_avatars/model/" + avatarId,
         {{"format", "fbx"}},
         true,
         true},
        {endpoint::download, "GET", "/models/" + avatarId + ".fbx", {}, false, false},
        {endpoint::deleteAvatar, "POST", "/v2/user_avatars/delete/" + avatarId, {}, true, true},
        {endpoint::refreshToken, "POST", "/v1/users/refresh/jwt", {}, true, true},
        {endpoint::registerUser, "POST", "/v1/users/register", {}, true, true},
        {endpoint::login, "POST", "/v1/users/login/jwt", {}, true, false},
    };
    // Only the last journal entry per endpoint is checked, since login was also sent earlier by
    // `signInFirst`. Only the query names listed in a row are compared; other query members are
    // not checked.
    for (const auto& row : table) {
        auto seen = env.service.requests(row.endpoint);
        ASSERT_FALSE(seen.empty()) << row.endpoint;
        const auto& request = seen.back();
        SCOPED_TRACE(row.endpoint);
        // Every row expects the production listener, because no build mode was set in this
        // environment.
        EXPECT_EQ(request.listener, "production");
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.path, row.path);
        for (const auto& [name, value] : row.query)
            EXPECT_EQ(request.queryValue(name), value) << name;
        EXPECT_EQ(request.headers.value("device-id"),
                  row.deviceId ? std::optional<std::string>(PartnerTestEnvironment::vendorId)
                               : std::nullopt);
        EXPECT_EQ(request.headers.value("Authorization"),
                  row.authorization ? std::optional<std::string>(bearer) : std::nullopt);
    }

    // Bodies.
    EXPECT_EQ(json::parse(env.service.requests(endpoint::avatarInit).back().body),
              json({{"storage", "GCS"}}));
    EXPECT_EQ(json::parse(env.service.requests(endpoint::refreshToken).back().body),
              json({{"refreshToken", "rt-1"}}));
    EXPECT_EQ(json::parse(env.service.requests(endpoint::registerUser).back().body),
              json({{"full_name", "full"}, {"email", "someone@korvane.app"}, {"password", "pw"}}));
    // Seven endpoints, including the GET download, are expected to send an empty body.
    for (const auto& name : {endpoint::scanUploadStart, endpoint::scanUploadDone, endpoint::scanRun,
                             endpoint::scanCheck, endpoint::avatarGetModel, endpoint::deleteAvatar,
                             endpoint::download}) {
        EXPECT_TRUE(env.service.requests(name).back().body.empty()) << name;
    }
    // The presigned address is used unchanged: its own query, nothing added.
    auto uploaded = env.service.requests(endpoint::scanUploadData).back();
    // The raw query must equal everything after the first '?' in the presigned URL. If the URL had
    // no '?', `find` would return npos and adding 1 would wrap to 0, so the whole URL would be
    // compared.
    EXPECT_EQ(uploaded.rawQuery, target->url.substr(target->url.find('?') + 1));
    // The downloaded model sits where the creation expects it.
    auto stored = platform::storage::readText(*QuboAPI::downloadDestination(avatarId));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, env.service.modelBytes());
}

// Tokens are stored first, to show that login leaves them off its request. The body is split on
// '&' and sorted, so pair order does not matter. The values keep '+', '/' and 'é' unescaped.
TEST(QuboAPIWire, LoginSendsTwoUnescapedFormPairsAndNoAuthorization) {
    PartnerTestEnvironment env;
    ASSERT_TRUE(QuboCredentials::shared().store("at-stored", "rt-stored").ok());
    (void)send(env, QuboAPI::login({"odd+name@korvane.app", "pw/+é"}));
    auto login = env.service.requests(endpoint::login).back();
    EXPECT_FALSE(login.headers.contains("Authorization"));
    EXPECT_EQ(login.headers.value("device-id"), PartnerTestEnvironment::vendorId);
    std::vector<std::string> pairs;
    // Splits the body on '&'. For "a=1&b=2": the first find gives 3 and "a=1" is pushed, start
    // becomes 4; the next find gives npos, "b=2" is pushed and the loop ends. A body without '&'
    // yields one element.
    for (size_t start = 0;;) {
        size_t amp = login.body.find('&', start);
        pairs.push_back(
            login.body.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"password=pw/+é", "username=odd+name@korvane.app"}));
}

// With no stored token, an API call still sends the device id but has no Authorization header to
// attach.
TEST(QuboAPIWire, WithoutATokenApiCasesSendTheDeviceIdOnly) {
    PartnerTestEnvironment env;
    auto result = send(env, QuboAPI::scanRun("scan-1"));
    EXPECT_FALSE(result.ok());  // the stand-in refuses it without a token
    auto request = env.service.requests(endpoint::scanRun).back();
    EXPECT_EQ(request.headers.value("device-id"), PartnerTestEnvironment::vendorId);
    EXPECT_FALSE(request.headers.contains("Authorization"));
}

// The build mode is read from user defaults for each request. "debug" sends the next request to
// the alternate listener and "prod" sends it back to production, giving three journal entries in
// order.
TEST(QuboAPIWire, TheDebugModeSendsTheNextRequestToTheAlternateHost) {
    PartnerTestEnvironment env;
    auto& defaults = platform::storage::UserDefaults::standard();
    (void)send(env, QuboAPI::avatarInit());
    ASSERT_TRUE(defaults.set("quboApiBuildMode", "debug").ok());
    (void)send(env, QuboAPI::avatarInit());
    ASSERT_TRUE(defaults.set("quboApiBuildMode", "prod").ok());
    (void)send(env, QuboAPI::avatarInit());
    auto journal = env.service.requests(endpoint::avatarInit);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].listener, "production");
    EXPECT_EQ(journal[1].listener, "alternate");
    EXPECT_EQ(journal[2].listener, "production");
}

// The setup makes every request valid, so only the injected status can refuse it. 300 counts as
// failure too, not just 4xx and 5xx. Faults are cleared after each status round.
TEST(QuboAPIWire, AnyStatusOutside2xxFailsForEveryCase) {
    PartnerTestEnvironment env;
    signInFirst(env);
    auto archive = writeArchive(env.home.root() / "scan.zip");
    // Every request is a right one that the fault alone refuses: an avatar and scan the
    // service made, the upload address and model address it gave, the steps before done.
    env.service.createAvatar("a", "s");
    auto form = ScanUploadRespone::fromJSON(
        json::parse(send(env, QuboAPI::scanUploadStart("s"))->bodyText()));
    ASSERT_TRUE(form.ok());
    // The uploaded etag matches the one `scanUploadDone` sends, so that case is otherwise
    // acceptable.
    env.service.markUploaded("s", "\"e\"");
    env.service.markRun("s");
    auto model = AvatarGetModelResponse::fromJSON(
        json::parse(send(env, QuboAPI::avatarGetModel("a"))->bodyText()));
    ASSERT_TRUE(model.ok());
    const std::vector<std::pair<std::string, QuboAPI>> cases{
        {endpoint::registerUser, QuboAPI::registerUser({"a", "a@korvane.app", "p"})},
        {endpoint::login, QuboAPI::login({"a@korvane.app", "p"})},
        {endpoint::avatarInit, QuboAPI::avatarInit()},
        {endpoint::scanUploadStart, QuboAPI::scanUploadStart("s")},
        {endpoint::scanUploadData,
         QuboAPI::scanUploadData({archive, form->url, "s.zip", form->params})},
        {endpoint::scanUploadDone, QuboAPI::scanUploadDone("s", "\"e\"")},
        {endpoint::scanRun, QuboAPI::scanRun("s")},
        {endpoint::scanCheck, QuboAPI::scanCheck("a")},
        {endpoint::avatarGetModel, QuboAPI::avatarGetModel("a")},
        {endpoint::download, QuboAPI::download("a", model->url)},
        {endpoint::deleteAvatar, QuboAPI::deleteAvatar("a")},
    };
    for (int status : {300, 404, 500, 503}) {
        for (const auto& [name, target] : cases) {
            // Within a round, each endpoint receives a fault answering the current status with an
            // empty JSON object.
            env.service.setFault(name, PartnerFault::answer(status, std::string("{}")));
            auto result = send(env, target);
            ASSERT_FALSE(result.ok()) << name << " " << status;
            EXPECT_EQ(result.error().kind, net::HttpError::Kind::statusCode)
                << name << " " << status;
            // A status failure keeps the response, so the caller can read the code that was
            // refused.
            EXPECT_EQ(result.error().response->statusCode, status);
        }
        env.service.clearFaults();
    }
    // A refused download must not leave a file at the avatar's destination.
    EXPECT_FALSE(platform::storage::fileExists(*QuboAPI::downloadDestination("a")));
}

// Path escaping turns a space into %20 and '/' into %2F while keeping the dots, so the id stays a
// single segment. Download ids that are empty, "..", or contain '/' are refused as a mapping error
// before anything is sent, which leaves the journal empty.
TEST(QuboAPIWire, IdsAreEscapedInPathsAndUnsafeIdsNeverBecomeFileNames) {
    PartnerTestEnvironment env;
    signInFirst(env);
    EXPECT_EQ(QuboAPI::scanCheck("a b/../c").path(), "/v2/user_avatars/scan/a%20b%2F..%2Fc");

    for (const std::string id : {"", "..", "../evil", "a/b"}) {
        auto result =
            send(env, QuboAPI::download(id, env.service.productionURL() + "/models/x.fbx"));
        ASSERT_FALSE(result.ok()) << id;
        EXPECT_EQ(result.error().kind, net::HttpError::Kind::requestMapping);
    }
    EXPECT_TRUE(env.service.requests(endpoint::download).empty());
}

TEST(QuboAPIWire, DownloadingAgainReplacesTheEarlierFile) {
    PartnerTestEnvironment env;
    signInFirst(env);
    // `createAvatar` returns a pair whose second element is passed to `markRun` as the scan id, so
    // the model request succeeds.
    env.service.markRun(env.service.createAvatar("avatar-9").second);
    auto model = AvatarGetModelResponse::fromJSON(
        json::parse(send(env, QuboAPI::avatarGetModel("avatar-9"))->bodyText()));
    ASSERT_TRUE(model.ok());
    auto destination = *QuboAPI::downloadDestination("avatar-9");
    ASSERT_TRUE(platform::storage::createFolders(destination.parent_path()).ok());
    // An older file is placed at the destination first, so the download must overwrite it rather
    // than fail or keep it.
    ASSERT_TRUE(platform::storage::writeAtomically(destination, std::string("older model")).ok());
    env.service.setModelBytes("fresh model");
    ASSERT_TRUE(send(env, QuboAPI::download("avatar-9", model->url)).ok());
    EXPECT_EQ(*platform::storage::readText(destination), "fresh model");
}

// The encoder writes a JSON object's members as key=value pairs with no escaping. A value's own
// '&' therefore ends up in the text verbatim. A non-object input encodes to empty bytes.
TEST(Base64JSONEncoder, WritesFlatPairsWithoutEscapingOrBase64) {
    auto text = Base64JSONEncoder().encode(json{{"username", "a b&c"}});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->begin(), text->end()), "username=a b&c");
    auto notObject = Base64JSONEncoder().encode(json::array({1, 2}));
    EXPECT_TRUE(notObject->empty());
}
