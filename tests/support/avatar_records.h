#pragma once
// Avatar records as avatar creation leaves them, written straight into the app's object
// store (view context, main loop) and saved at once.

#include <memory>
#include <optional>
#include <string>

#include "app/core/core_data_model.h"

namespace korvane::test {

struct AvatarRecordSpec {
    std::string id = {};
    std::optional<std::string> status = std::nullopt;
    std::optional<int64_t> createdSecondsSince1970 = std::nullopt;
    // With either set the record gets a creation-info record.
    std::optional<std::string> partnerAvatarId = std::nullopt;
    std::optional<std::string> scanId = std::nullopt;
    bool withInfo = false;  // a creation-info record even without ids
};

std::shared_ptr<CoreDataAvatar> addAvatarRecord(const AvatarRecordSpec& spec);
// Changes a saved record's status and saves.
void setAvatarRecordStatus(const std::string& id, const std::string& status);

}  // namespace korvane::test
