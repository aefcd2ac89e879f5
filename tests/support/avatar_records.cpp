/*
 * Builds avatar records for tests in the app's persistent object store through its view context.
 * addAvatarRecord inserts an avatar, optionally with a linked creation-info record, then saves.
 * setAvatarRecordStatus fetches a saved record by id, changes its status and saves. A failed save
 * is marked as a test failure, but the test goes on.
 */
#include "tests/support/avatar_records.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/core/core_data_container.h"

namespace korvane::test {

std::shared_ptr<CoreDataAvatar> addAvatarRecord(const AvatarRecordSpec& spec) {
    auto context = persistentContainer().viewContext();
    auto avatar = context->insert<CoreDataAvatar>();
    avatar->setId(spec.id);
    avatar->setAvatarStatus(spec.status);
    if (spec.createdSecondsSince1970) {
        avatar->setCreatedDate(Date(std::chrono::seconds(*spec.createdSecondsSince1970)));
    }
    // Any one of withInfo, a partner avatar id or a scan id brings a creation-info record, which
    // takes the avatar's own id.
    if (spec.withInfo || spec.partnerAvatarId || spec.scanId) {
        auto info = context->insert<CoreDataQuboAvatarCreationInfo>();
        info->setId(spec.id);
        info->setAvatarId(spec.partnerAvatarId);
        info->setScanId(spec.scanId);
        avatar->setQuboInfo(info);
    }
    EXPECT_TRUE(context->save().ok());
    return avatar;
}

void setAvatarRecordStatus(const std::string& id, const std::string& status) {
    auto context = persistentContainer().viewContext();
    auto found = CoreDataAvatar::fetch(id, *context);
    // Ends this function at once, naming the id, when the fetch fails or finds no record.
    ASSERT_TRUE(found.ok() && *found) << id;
    (*found)->setAvatarStatus(status);
    EXPECT_TRUE(context->save().ok());
}

}  // namespace korvane::test
