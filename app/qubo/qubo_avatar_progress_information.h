#pragma once
// QuboAvatarProgressInformation: the saved state of one avatar's creation at the partner
// service: which step it has reached and every value a later step needs. The creation
// operation works on its own copy and writes it to the avatar's creation record after each
// step, so a run started at the next launch continues where the last one stopped.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/qubo/qubo_responses.h"
#include "app/qubo/scan_upload_request.h"

namespace korvane {

class CoreDataQuboAvatarCreationInfo;

struct QuboAvatarProgressInformation {
    // What the record is waiting to do, in the order a creation goes.
    enum class Step {
        notInited,            // initialise the partner avatar
        inited,               // start the upload
        uploadStarted,        // upload the archive
        uploadedData,         // report the upload done
        uploadAlreadyDone,    // start the computation
        calculationStarted,   // poll the computation's status
        calculationFinished,  // fetch the model's address
        downloaded,           // download the model
        calculationFailure    // nothing: the computation failed
    };
    static constexpr std::array<Step, 9> allCases{
        Step::notInited,           Step::inited,
        Step::uploadStarted,       Step::uploadedData,
        Step::uploadAlreadyDone,   Step::calculationStarted,
        Step::calculationFinished, Step::downloaded,
        Step::calculationFailure};

    std::string coreDataKey;  // the local avatar id
    std::filesystem::path localURL;
    Step step = Step::notInited;
    std::optional<std::string> avatarId;
    std::optional<std::string> scanId;
    std::optional<std::string> etag;
    std::optional<FormFields> params;
    std::optional<std::string> uploadURL;
    std::optional<std::string> downloadableURL;
    std::optional<ScanStatusResponse> scanStatusResponse;

    // Rebuilds the progress of a creation record; none without an id, with a step that is
    // none of the nine names, or with an id that cannot name a file.
    static std::optional<QuboAvatarProgressInformation> fromRecord(
        const CoreDataQuboAvatarCreationInfo& record);

    // The upload request again from the saved scan id, upload address and form fields; none
    // when one of them is missing.
    std::optional<ScanInfo<ScanUploadRequestInfo>> makeUploadRequestInfo() const;

    // The case that follows the current one (the last is followed by the first).
    static Step advanced(Step step);

    bool operator==(const QuboAvatarProgressInformation&) const = default;
};

std::string_view toString(QuboAvatarProgressInformation::Step step);
std::optional<QuboAvatarProgressInformation::Step> stepFromString(std::string_view text);

// Overwrites the record's progress attributes with the information (not its id or links).
void storeProgress(CoreDataQuboAvatarCreationInfo& record,
                   const QuboAvatarProgressInformation& information);

// The record written as one log line: steps, ids and addresses without their queries.
std::string describeForLog(const QuboAvatarProgressInformation& information);

}  // namespace korvane
