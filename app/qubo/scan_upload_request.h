#pragma once
// Uploading a scan archive: the answer of the upload start (where to put the archive and
// with which form fields), the upload request made from it, and the parts of the multipart
// form that carries the fields first and the archive last.

#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/net/multipart.h"

namespace korvane {

using FormFields = std::map<std::string, std::string>;

struct ScanUploadRequestInfo {
    // The archive: bytes in memory or a local file.
    using UploadType = std::variant<std::vector<unsigned char>, std::filesystem::path>;

    UploadType uploadType;
    std::string url;  // used unchanged, with any query of its own
    std::string filename;
    FormFields params;

    // One text part per field whose value is UTF-8 text, then the archive as part "file".
    std::vector<platform::net::MultipartPart> multipartBody() const;
    bool operator==(const ScanUploadRequestInfo&) const = default;
};

// A scan id with the value one creation step hands to the next.
template <class Value>
struct ScanInfo {
    std::string scanId;
    Value value;
    bool operator==(const ScanInfo&) const = default;
};

// The answer of the upload start (the record's name is spelled so).
struct ScanUploadRespone {
    static constexpr const char* recordName = "ScanUploadRespone";
    std::string url;
    FormFields params;

    static platform::Result<ScanUploadRespone> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
};

}  // namespace korvane
