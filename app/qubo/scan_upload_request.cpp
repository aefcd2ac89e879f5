/*
 * Builds the multipart form of a scan upload from the request's text fields and archive, and reads
 * and writes the upload start's answer as JSON holding a url and a map of text fields. fromJSON
 * stops at the first failed read and passes that error on.
 */
#include "app/qubo/scan_upload_request.h"

#include "app/qubo/qubo_json.h"
#include "platform/net/http_message.h"

namespace korvane {

std::vector<platform::net::MultipartPart> ScanUploadRequestInfo::multipartBody() const {
    std::vector<platform::net::MultipartPart> parts;
    // Parts follow the map's key order, since FormFields is a std::map.
    for (const auto& [name, value] : params) {
        platform::net::Bytes bytes(value.begin(), value.end());
        if (!platform::net::isValidUTF8(bytes)) continue;  // a field that is no text is left out
        parts.push_back({name, std::nullopt, "text/plain;charset=UTF-8", std::move(bytes)});
    }
    platform::net::MultipartPart archive{"file", filename, "application/zip", {}};
    // The variant decides the archive part's body: the in-memory bytes, or the file path when the
    // request holds a path.
    if (const auto* data = std::get_if<std::vector<unsigned char>>(&uploadType)) {
        archive.body = *data;
    } else {
        archive.body = std::get<std::filesystem::path>(uploadType);
    }
    parts.push_back(std::move(archive));
    return parts;
}

platform::Result<ScanUploadRespone> ScanUploadRespone::fromJSON(const nlohmann::json& value) {
    auto reader = JSONReader::object(value, recordName);
    if (!reader) return platform::fail(reader.error());
    auto url = reader->text("url");
    if (!url) return platform::fail(url.error());
    auto params = reader->textMap("params");
    if (!params) return platform::fail(params.error());
    return ScanUploadRespone{*url, FormFields(params->begin(), params->end())};
}

nlohmann::json ScanUploadRespone::toJSON() const {
    return {{"url", url}, {"params", params}};
}

}  // namespace korvane
