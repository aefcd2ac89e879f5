/*
 * Builds each request to the partner avatar service from a QuboAPI value. A static factory picks
 * the case and fills the id, the extra text or one of the three optional request records. The
 * RequestTarget overrides then derive host, path, method, body, headers and validation from that
 * case alone. The upload and download cases go to addresses the service handed out, so they have
 * no path and no headers. Every other case goes to apiHost, which is read from settings on each
 * call. Headers read the device id and the stored access token afresh each time.
 */
#include "app/qubo/qubo_api.h"

#include "app/core/config.h"
#include "app/core/settings.h"
#include "app/qubo/qubo_credentials.h"
#include "app/qubo/qubo_json.h"
#include "app/qubo/qubo_user.h"
#include "app/qubo/user_scan.h"
#include "platform/net/url.h"

namespace korvane {

using nlohmann::json;
using platform::net::Method;
using platform::net::RequestTask;

// Joins members as name=value with "&" in the object's iteration order, which for nlohmann::json
// is sorted by key, so {"username":"u","password":"p"} gives "password=p&username=u". Text goes in
// raw and other members as JSON text. A non-object gives empty bytes, and this never fails.
platform::Result<Bytes> Base64JSONEncoder::encode(const json& value) const {
    std::string text;
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (!text.empty()) text += "&";
            text += name + "=" + (member.is_string() ? member.get<std::string>() : member.dump());
        }
    }
    return Bytes(text.begin(), text.end());
}

json QuboAPI::RegisterInfo::toJSON() const {
    return {{"full_name", fullName}, {"email", emailLogin}, {"password", password}};
}

// All three members are read before any is checked; the first failure is reported in the order
// name, email, password.
platform::Result<QuboAPI::RegisterInfo> QuboAPI::RegisterInfo::fromJSON(const json& value) {
    auto reader = JSONReader::object(value, "RegisterInfo");
    if (!reader) return platform::fail(reader.error());
    auto name = reader->text("full_name");
    auto email = reader->text("email");
    auto password = reader->text("password");
    if (!name) return platform::fail(name.error());
    if (!email) return platform::fail(email.error());
    if (!password) return platform::fail(password.error());
    return RegisterInfo{*name, *email, *password};
}

json QuboAPI::LoginInfo::toJSON() const {
    return {{"username", emailLogin}, {"password", password}};
}

platform::Result<QuboAPI::LoginInfo> QuboAPI::LoginInfo::fromJSON(const json& value) {
    auto reader = JSONReader::object(value, "LoginInfo");
    if (!reader) return platform::fail(reader.error());
    auto email = reader->text("username");
    auto password = reader->text("password");
    if (!email) return platform::fail(email.error());
    if (!password) return platform::fail(password.error());
    return LoginInfo{*email, *password};
}

// Only the optional that matches the case is filled; task and baseURL dereference it for that case
// alone.
QuboAPI QuboAPI::registerUser(RegisterInfo info) {
    QuboAPI target(Case::registerUser);
    target.register_ = std::move(info);
    return target;
}

QuboAPI QuboAPI::login(LoginInfo info) {
    QuboAPI target(Case::login);
    target.login_ = std::move(info);
    return target;
}

QuboAPI QuboAPI::refreshToken(std::string token) {
    return QuboAPI(Case::refreshToken, std::move(token));
}

QuboAPI QuboAPI::scanUploadStart(std::string scanId) {
    return QuboAPI(Case::scanUploadStart, std::move(scanId));
}

QuboAPI QuboAPI::scanUploadData(ScanUploadRequestInfo info) {
    QuboAPI target(Case::scanUploadData);
    target.upload_ = std::move(info);
    return target;
}

QuboAPI QuboAPI::scanUploadDone(std::string scanId, std::string etag) {
    return QuboAPI(Case::scanUploadDone, std::move(scanId), std::move(etag));
}

QuboAPI QuboAPI::scanRun(std::string scanId) {
    return QuboAPI(Case::scanRun, std::move(scanId));
}

QuboAPI QuboAPI::scanCheck(std::string avatarId) {
    return QuboAPI(Case::scanCheck, std::move(avatarId));
}

QuboAPI QuboAPI::avatarGetModel(std::string avatarId) {
    return QuboAPI(Case::avatarGetModel, std::move(avatarId));
}

QuboAPI QuboAPI::download(std::string avatarId, std::string modelURL) {
    return QuboAPI(Case::download, std::move(avatarId), std::move(modelURL));
}

QuboAPI QuboAPI::deleteAvatar(std::string avatarId) {
    return QuboAPI(Case::deleteAvatar, std::move(avatarId));
}

QuboAPI QuboAPI::avatarInit() {
    return QuboAPI(Case::avatarInit);
}

// Debug mode picks the alternate host. A missing setting gives an empty host.
std::string QuboAPI::apiHost() {
    const bool debug = Config::shared().quboDebugMode();
    return Settings::shared().textOr(debug ? "/partner/alternateHost" : "/partner/productionHost",
                                     "");
}

// The upload and the download use full addresses from the service (the upload URL, or the model
// URL kept in extra_), which is why path returns empty for them.
std::string QuboAPI::baseURL() const {
    switch (case_) {
        case Case::scanUploadData:
            return upload_->url;
        case Case::download:
            return extra_;
        default:
            return apiHost();
    }
}

// The id is escaped before it is appended. The final return is reached only for a value outside
// the enum.
std::string QuboAPI::path() const {
    const std::string id = platform::net::percentEncoded(id_);
    switch (case_) {
        case Case::registerUser:
            return "/v1/users/register";
        case Case::login:
            return "/v1/users/login/jwt";
        case Case::refreshToken:
            return "/v1/users/refresh/jwt";
        case Case::scanUploadStart:
            return "/v2/scans/upload_start/" + id;
        case Case::scanUploadData:
            return "";
        case Case::scanUploadDone:
            return "/v2/scans/upload_done/" + id;
        case Case::scanRun:
            return "/v2/scans/run/" + id;
        case Case::scanCheck:
            return "/v2/user_avatars/scan/" + id;
        case Case::avatarGetModel:
            return "/v2/user_avatars/model/" + id;
        case Case::download:
            return "";
        case Case::deleteAvatar:
            return "/v2/user_avatars/delete/" + id;
        case Case::avatarInit:
            return "/v2/user_avatars/init";
    }
    return "";
}

// Only the upload uses PUT and only the download uses GET; every other endpoint, status checks and
// deletion included, is POST.
Method QuboAPI::method() const {
    switch (case_) {
        case Case::scanUploadData:
            return Method::put;
        case Case::download:
            return Method::get;
        default:
            return Method::post;
    }
}

RequestTask QuboAPI::task() const {
    switch (case_) {
        case Case::registerUser:
            return {RequestTask::JSONBody{register_->toJSON().dump()}};
        case Case::login: {
            // Two text members always make form text.
            auto form = Base64JSONEncoder().encode(login_->toJSON());
            // Since encode as written never fails, the empty-body fallback is not reached.
            return {RequestTask::RawBody{form ? *form : Bytes()}};
        }
        case Case::refreshToken:
            // The refresh token travels in the JSON body; headers still add the stored access
            // token as Authorization.
            return {RequestTask::JSONBody{json{{"refreshToken", id_}}.dump()}};
        case Case::scanUploadData:
            return {RequestTask::Multipart{upload_->multipartBody()}};
        case Case::scanUploadDone:
            // The etag returned by the upload is reported back as a query parameter.
            return {RequestTask::Query{{{"etag", extra_}}}};
        case Case::avatarGetModel:
            return {RequestTask::Query{{{"format", "fbx"}}}};
        case Case::avatarInit:
            return {RequestTask::JSONBodyAndQuery{json{{"storage", "GCS"}}.dump(),
                                                  {{"source", "pelmora"}}}};
        case Case::download: {
            // An invalid destination becomes an empty path here. validate reports the same
            // failure, so a sender that checks validate never downloads to the empty path.
            auto destination = downloadDestination(id_);
            return {RequestTask::Download{destination ? *destination : std::filesystem::path()}};
        }
        // Upload start, run, check and delete send no body.
        default:
            return {RequestTask::Plain{}};
    }
}

// Upload and model addresses get no headers at all. Login gets only device-id and omits
// Authorization even when a token is stored.
platform::net::HeaderMap QuboAPI::headers() const {
    if (case_ == Case::scanUploadData || case_ == Case::download) return {};
    platform::net::HeaderMap headers;
    if (auto vendor = QuboUser::shared().vendorId()) headers.set("device-id", *vendor);
    if (case_ == Case::login) return headers;
    if (auto token = QuboCredentials::shared().accessToken())
        headers.set("Authorization", "Bearer " + *token);
    return headers;
}

std::string QuboAPI::description() const {
    return "QuboAPI." + std::string(toString(case_));
}

// Only the download can fail validation: its avatar id must map to a destination file.
platform::Status QuboAPI::validate() const {
    if (case_ == Case::download) {
        if (auto destination = downloadDestination(id_); !destination)
            return platform::fail(destination.error());
    }
    return {};
}

platform::Result<std::filesystem::path> QuboAPI::downloadDestination(const std::string& avatarId) {
    return downloadedAvatarURL(avatarId);
}

// These names are for logging; "register" and "delete" differ from the enum names.
std::string_view toString(QuboAPI::Case kind) {
    switch (kind) {
        case QuboAPI::Case::registerUser:
            return "register";
        case QuboAPI::Case::login:
            return "login";
        case QuboAPI::Case::refreshToken:
            return "refreshToken";
        case QuboAPI::Case::scanUploadStart:
            return "scanUploadStart";
        case QuboAPI::Case::scanUploadData:
            return "scanUploadData";
        case QuboAPI::Case::scanUploadDone:
            return "scanUploadDone";
        case QuboAPI::Case::scanRun:
            return "scanRun";
        case QuboAPI::Case::scanCheck:
            return "scanCheck";
        case QuboAPI::Case::avatarGetModel:
            return "avatarGetModel";
        case QuboAPI::Case::download:
            return "download";
        case QuboAPI::Case::deleteAvatar:
            return "delete";
        case QuboAPI::Case::avatarInit:
            return "avatarInit";
    }
    return "";
}

}  // namespace korvane
