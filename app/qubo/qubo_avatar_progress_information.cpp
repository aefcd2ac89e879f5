/*
 * Converts avatar-creation progress to and from its persistent record, and into a log line. Steps
 * are stored by name through kStepNames, whose order must match both the Step enum and allCases,
 * because every conversion indexes by the enum's integer value. fromRecord discards the whole
 * record when the id, the step or the archive path fails. A params blob that fails to decode only
 * drops that field. storeProgress writes the reverse direction, clearing attributes whose optional
 * is empty.
 */
#include "app/qubo/qubo_avatar_progress_information.h"

#include "app/core/core_data_model.h"
#include "app/qubo/qubo_json.h"
#include "app/qubo/user_scan.h"
#include "platform/net/redaction.h"

namespace korvane {

using Step = QuboAvatarProgressInformation::Step;

namespace {

// Indexed by static_cast<size_t>(step). Reordering this array or the enum would store and read the
// wrong step names.
constexpr std::array<std::string_view, 9> kStepNames{"notInited",           "inited",
                                                     "uploadStarted",       "uploadedData",
                                                     "uploadAlreadyDone",   "calculationStarted",
                                                     "calculationFinished", "downloaded",
                                                     "calculationFailure"};

// The stored form fields: a flat JSON object of texts.
struct StoredParams {
    static constexpr const char* recordName = "params";
    FormFields fields;
    // Rejects the whole object if any member is not text; {"a":"1","b":2} fails on b, so a partial
    // field set is never returned.
    static platform::Result<StoredParams> fromJSON(const nlohmann::json& value) {
        if (!value.is_object()) return platform::fail("params: not a JSON object of texts");
        StoredParams params;
        for (const auto& [name, member] : value.items()) {
            if (!member.is_string())
                return platform::fail("params: member \"" + name + "\" is not text");
            params.fields[name] = member.get<std::string>();
        }
        return params;
    }
};

// JSON is stored as the bytes of its compact text.
Blob blobOf(const nlohmann::json& value) {
    std::string text = value.dump();
    return Blob(text.begin(), text.end());
}

}  // namespace

std::string_view toString(Step step) {
    return kStepNames[static_cast<size_t>(step)];
}

// A linear search whose matching index is the enum value. An unknown name gives none, and
// fromRecord then drops the record.
std::optional<Step> stepFromString(std::string_view text) {
    for (size_t i = 0; i < kStepNames.size(); ++i) {
        if (kStepNames[i] == text) return static_cast<Step>(i);
    }
    return std::nullopt;
}

// Adds one and wraps: calculationFinished (6) gives downloaded (7), downloaded gives
// calculationFailure (8), and calculationFailure gives notInited (0).
Step QuboAvatarProgressInformation::advanced(Step step) {
    return allCases[(static_cast<size_t>(step) + 1) % allCases.size()];
}

std::optional<QuboAvatarProgressInformation> QuboAvatarProgressInformation::fromRecord(
    const CoreDataQuboAvatarCreationInfo& record) {
    auto id = record.id();
    if (!id) return std::nullopt;
    auto stepText = record.step();
    if (!stepText) return std::nullopt;
    auto step = stepFromString(*stepText);
    if (!step) return std::nullopt;
    // The archive path is derived from the id, not stored. An id that cannot name a file discards
    // the record.
    auto localURL = scanArchiveURL(*id);
    if (!localURL) return std::nullopt;

    QuboAvatarProgressInformation information;
    information.coreDataKey = *id;
    information.localURL = *localURL;
    information.step = *step;
    information.avatarId = record.avatarId();
    information.scanId = record.scanId();
    information.etag = record.etag();
    information.uploadURL = record.uploadURL();
    information.downloadableURL = record.downloadableURL();
    // A params blob that fails to decode leaves params empty instead of failing the record;
    // makeUploadRequestInfo then returns none.
    if (auto bytes = record.params()) {
        if (auto params = decodeJSON<StoredParams>(Bytes(bytes->begin(), bytes->end()))) {
            information.params = params->fields;
        }
    }
    if (auto bytes = record.scanStatusResponse()) {
        information.scanStatusResponse =
            decodeJSON<ScanStatusResponse>(Bytes(bytes->begin(), bytes->end()));
    }
    return information;
}

std::optional<ScanInfo<ScanUploadRequestInfo>>
QuboAvatarProgressInformation::makeUploadRequestInfo() const {
    // All three saved values are required. The file name is the scan id plus ".zip", so scan "abc"
    // uploads as "abc.zip".
    if (!scanId || !uploadURL || !params) return std::nullopt;
    return ScanInfo<ScanUploadRequestInfo>{
        *scanId, ScanUploadRequestInfo{localURL, *uploadURL, *scanId + ".zip", *params}};
}

void storeProgress(CoreDataQuboAvatarCreationInfo& record,
                   const QuboAvatarProgressInformation& information) {
    // Each optional is written even when empty, so a value cleared in memory also clears the
    // stored attribute.
    record.setStep(std::string(toString(information.step)));
    record.setAvatarId(information.avatarId);
    record.setScanId(information.scanId);
    record.setEtag(information.etag);
    record.setParams(information.params
                         ? std::optional<Blob>(blobOf(nlohmann::json(*information.params)))
                         : std::nullopt);
    record.setUploadURL(information.uploadURL);
    record.setDownloadableURL(information.downloadableURL);
    record.setScanStatusResponse(
        information.scanStatusResponse
            ? std::optional<Blob>(blobOf(information.scanStatusResponse->toJSON()))
            : std::nullopt);
}

// Addresses pass through redactURL and params show only a field count, which keeps upload queries
// and form values out of the log.
std::string describeForLog(const QuboAvatarProgressInformation& information) {
    auto text = [](const std::optional<std::string>& value) {
        return value ? *value : std::string("none");
    };
    std::string line =
        "QuboAvatarProgressInformation(coreDataKey: " + information.coreDataKey +
        ", step: " + std::string(toString(information.step)) +
        ", avatarId: " + text(information.avatarId) + ", scanId: " + text(information.scanId) +
        ", etag: " + text(information.etag) + ", params: " +
        (information.params ? std::to_string(information.params->size()) + " fields" : "none") +
        ", uploadURL: " +
        (information.uploadURL ? platform::net::redactURL(*information.uploadURL) : "none") +
        ", downloadableURL: " +
        (information.downloadableURL ? platform::net::redactURL(*information.downloadableURL)
                                     : "none") +
        ", scanStatus: " +
        (information.scanStatusResponse
             ? std::string(toString(information.scanStatusResponse->status))
             : "none") +
        ")";
    return line;
}

}  // namespace korvane
