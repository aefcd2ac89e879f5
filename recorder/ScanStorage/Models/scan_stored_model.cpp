/*
 * Converts one index entry between ScanStoredModel and JSON. toJson writes the recording id, the
 * types as raw texts and the status as raw text, and adds scanID and etag only when they are set.
 * fromJson checks the three required members and their JSON types first. It then checks the id,
 * each type and the status, and reads the optional members last.
 */
#include "recorder/ScanStorage/Models/scan_stored_model.h"

#include <nlohmann/json.hpp>

#include "recorder/Core/names.h"

namespace qv7 {

nlohmann::json ScanStoredModel::toJson() const {
    nlohmann::json types = nlohmann::json::array();
    for (const auto& type : this->types) types.push_back(type.rawValue());
    nlohmann::json object{
        {"recordingID", recordingID}, {"types", types}, {"status", rawValue(status)}};
    // An unset optional leaves its key out rather than writing null.
    if (scanID) object["scanID"] = *scanID;
    if (etag) object["etag"] = *etag;
    return object;
}

// The first failing check returns at once, so no partly filled model ever escapes.
platform::Result<ScanStoredModel> ScanStoredModel::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) return platform::fail("an index entry is not an object");
    auto id = object.find("recordingID");
    auto types = object.find("types");
    auto status = object.find("status");
    if (id == object.end() || !id->is_string()) return platform::fail("no recordingID text");
    if (types == object.end() || !types->is_array()) return platform::fail("no types array");
    if (status == object.end() || !status->is_string()) return platform::fail("no status text");
    ScanStoredModel model;
    model.recordingID = id->get<std::string>();
    if (!isRecordingID(model.recordingID)) return platform::fail("the recordingID is not a UUID");
    for (const auto& type : *types) {
        if (!type.is_string()) return platform::fail("a type is not a text");
        // fromRawValue accepts any text, so isUsableName is the real check here: "a/b" or ""
        // fails.
        auto decoded = ScanSequenceType::fromRawValue(type.get<std::string>());
        if (!decoded.isUsableName()) return platform::fail("a type cannot be a folder name");
        model.types.push_back(std::move(decoded));
    }
    auto decodedStatus = scanRecordingStatusFromRawValue(status->get<std::string>());
    if (!decodedStatus) return platform::fail("unknown status");
    model.status = *decodedStatus;
    // A missing member and a null member both leave the field unset. For example, "scanID": null
    // gives nullopt, while "etag": 5 fails the whole entry.
    for (auto [key, field] : {std::pair{"scanID", &model.scanID}, std::pair{"etag", &model.etag}}) {
        auto member = object.find(key);
        if (member == object.end() || member->is_null()) continue;
        if (!member->is_string()) return platform::fail(std::string(key) + " is not a text");
        *field = member->get<std::string>();
    }
    return model;
}

}  // namespace qv7
