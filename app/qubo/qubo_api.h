#pragma once
// QuboAPI: every request the app sends to the partner avatar service, one case per
// endpoint. A target answers where the request goes (the production host, or the alternate
// one in the partner debug mode, read at each request), how, with which body and headers;
// the partner provider sends it. Ids from the service are percent-escaped in paths.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/qubo/qubo_json.h"
#include "app/qubo/qubo_responses.h"
#include "app/qubo/scan_upload_request.h"
#include "platform/net/request_target.h"

namespace korvane {

// The form text of a flat JSON object: "name=value" pairs joined with "&", nothing escaped.
// (The name is the partner client's; it has nothing to do with Base64.)
class Base64JSONEncoder {
  public:
    platform::Result<Bytes> encode(const nlohmann::json& value) const;
};

class QuboAPI final : public platform::net::RequestTarget {
  public:
    enum class Case {
        registerUser,
        login,
        refreshToken,
        scanUploadStart,
        scanUploadData,
        scanUploadDone,
        scanRun,
        scanCheck,
        avatarGetModel,
        download,
        deleteAvatar,
        avatarInit
    };

    struct RegisterInfo {
        std::string fullName;    // "full_name"
        std::string emailLogin;  // "email"
        std::string password;    // "password"
        nlohmann::json toJSON() const;
        static platform::Result<RegisterInfo> fromJSON(const nlohmann::json& value);
    };

    struct LoginInfo {
        std::string emailLogin;  // "username"
        std::string password;    // "password"
        nlohmann::json toJSON() const;
        static platform::Result<LoginInfo> fromJSON(const nlohmann::json& value);
    };

    using JWTResponse = korvane::JWTResponse;
    using AvatarInitResponse = korvane::AvatarInitResponse;
    using ScanStatusResponse = korvane::ScanStatusResponse;
    using AvatarGetModelResponse = korvane::AvatarGetModelResponse;
    using ScanUploadRequestInfo = korvane::ScanUploadRequestInfo;
    using ScanUploadRespone = korvane::ScanUploadRespone;

    static QuboAPI registerUser(RegisterInfo info);
    static QuboAPI login(LoginInfo info);
    static QuboAPI refreshToken(std::string token);
    static QuboAPI scanUploadStart(std::string scanId);
    static QuboAPI scanUploadData(ScanUploadRequestInfo info);
    static QuboAPI scanUploadDone(std::string scanId, std::string etag);
    static QuboAPI scanRun(std::string scanId);
    static QuboAPI scanCheck(std::string avatarId);
    static QuboAPI avatarGetModel(std::string avatarId);
    static QuboAPI download(std::string avatarId, std::string modelURL);
    static QuboAPI deleteAvatar(std::string avatarId);
    static QuboAPI avatarInit();

    Case kind() const { return case_; }

    std::string baseURL() const override;
    std::string path() const override;
    platform::net::Method method() const override;
    platform::net::RequestTask task() const override;
    platform::net::HeaderMap headers() const override;
    platform::net::AcceptedStatuses acceptedStatuses() const override { return {200, 299}; }
    std::string description() const override;
    platform::Status validate() const override;

    // Documents/avatars_downloaded_folder/<avatarId>.fbx; fails for an id that is not one
    // safe file name.
    static platform::Result<std::filesystem::path> downloadDestination(const std::string& avatarId);
    // The partner API host for the current debug mode (from settings).
    static std::string apiHost();

  private:
    explicit QuboAPI(Case kind, std::string id = {}, std::string extra = {})
        : case_(kind), id_(std::move(id)), extra_(std::move(extra)) {}

    Case case_;
    std::string id_;     // scan id, partner avatar id or refresh token, by case
    std::string extra_;  // the etag or the model's address
    std::optional<RegisterInfo> register_;
    std::optional<LoginInfo> login_;
    std::optional<ScanUploadRequestInfo> upload_;
};

std::string_view toString(QuboAPI::Case kind);

}  // namespace korvane
