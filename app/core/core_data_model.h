#pragma once
// The app's object model "Korvane" and its three record classes:
//   CoreDataAvatar                   one avatar of the user
//   CoreDataQuboAvatarCreationInfo   the saved progress of one avatar's creation
//   CoreDataAnimationVersion         the last stored version of a catalogue animation
// Use records in the view context on the main loop, or inside its performAndWait.

#include <optional>
#include <string>

#include "app/core/core_primary_key.h"
#include "platform/storage/object_store_context.h"
#include "platform/storage/object_store_model.h"

namespace korvane {

using platform::storage::Blob;
using platform::storage::Date;

class CoreDataQuboAvatarCreationInfo;

// What the three record classes share: a fetch request for their entity (`Record::entityName`)
// and the text attribute "id" they are looked up by.
template <class Record>
class CoreDataRecord : public platform::storage::ManagedObject,
                       public CorePrimaryKeyProtocol<Record> {
  public:
    using ManagedObject::ManagedObject;
    static platform::storage::FetchRequest fetchRequest() {
        return platform::storage::FetchRequest(Record::entityName);
    }

    std::optional<std::string> id() const { return textValue("id"); }
    void setId(const std::optional<std::string>& value) {
        assignOptional<std::string>("id", value);
    }
};

class CoreDataAvatar : public CoreDataRecord<CoreDataAvatar> {
  public:
    static constexpr const char* entityName = "CoreDataAvatar";
    using CoreDataRecord::CoreDataRecord;

    // "processing", "downloading", "finished" or "failed"
    std::optional<std::string> avatarStatus() const { return textValue("avatarStatus"); }
    void setAvatarStatus(const std::optional<std::string>& value) {
        assignOptional<std::string>("avatarStatus", value);
    }
    std::optional<Date> createdDate() const { return dateValue("createdDate"); }
    void setCreatedDate(const std::optional<Date>& value) {
        assignOptional<Date>("createdDate", value);
    }

    std::shared_ptr<CoreDataQuboAvatarCreationInfo> quboInfo() const;
    void setQuboInfo(const std::shared_ptr<CoreDataQuboAvatarCreationInfo>& info);
};

class CoreDataQuboAvatarCreationInfo : public CoreDataRecord<CoreDataQuboAvatarCreationInfo> {
  public:
    static constexpr const char* entityName = "CoreDataQuboAvatarCreationInfo";
    // The step a new record starts with.
    static constexpr const char* defaultStep = "notInited";
    using CoreDataRecord::CoreDataRecord;

    std::optional<std::string> step() const { return textValue("step"); }
    void setStep(const std::optional<std::string>& value) {
        assignOptional<std::string>("step", value);
    }
    std::optional<std::string> avatarId() const { return textValue("avatarId"); }
    void setAvatarId(const std::optional<std::string>& value) {
        assignOptional<std::string>("avatarId", value);
    }
    std::optional<std::string> scanId() const { return textValue("scanId"); }
    void setScanId(const std::optional<std::string>& value) {
        assignOptional<std::string>("scanId", value);
    }
    std::optional<std::string> etag() const { return textValue("etag"); }
    void setEtag(const std::optional<std::string>& value) {
        assignOptional<std::string>("etag", value);
    }
    // JSON object of text keys and text values
    std::optional<Blob> params() const { return bytesValue("params"); }
    void setParams(const std::optional<Blob>& value) { assignOptional<Blob>("params", value); }
    std::optional<std::string> uploadURL() const { return textValue("uploadURL"); }
    void setUploadURL(const std::optional<std::string>& value) {
        assignOptional<std::string>("uploadURL", value);
    }
    std::optional<std::string> downloadableURL() const { return textValue("downloadableURL"); }
    void setDownloadableURL(const std::optional<std::string>& value) {
        assignOptional<std::string>("downloadableURL", value);
    }
    // JSON of the partner's last status response
    std::optional<Blob> scanStatusResponse() const { return bytesValue("scanStatusResponse"); }
    void setScanStatusResponse(const std::optional<Blob>& value) {
        assignOptional<Blob>("scanStatusResponse", value);
    }

    std::shared_ptr<CoreDataAvatar> avatar() const { return relatedAs<CoreDataAvatar>("avatar"); }
    void setAvatar(const std::shared_ptr<CoreDataAvatar>& avatar) { link("avatar", avatar); }
};

class CoreDataAnimationVersion : public CoreDataRecord<CoreDataAnimationVersion> {
  public:
    static constexpr const char* entityName = "CoreDataAnimationVersion";
    using CoreDataRecord::CoreDataRecord;

    // Not optional; a new record has 0.
    int32_t version() const { return static_cast<int32_t>(integerValue("version").value_or(0)); }
    void setVersion(int32_t value) { assign("version", static_cast<int64_t>(value)); }
};

inline std::shared_ptr<CoreDataQuboAvatarCreationInfo> CoreDataAvatar::quboInfo() const {
    return relatedAs<CoreDataQuboAvatarCreationInfo>("quboInfo");
}
inline void CoreDataAvatar::setQuboInfo(
    const std::shared_ptr<CoreDataQuboAvatarCreationInfo>& info) {
    link("quboInfo", info);
}

// The model named "Korvane" with the three entities above.
platform::storage::ObjectModel korvaneObjectModel();

}  // namespace korvane
