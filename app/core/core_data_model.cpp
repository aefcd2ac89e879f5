/*
 * Builds the store's object model named "Korvane" from the three record classes. Each entity is
 * keyed by its class's entityName and lists its attributes and relationships. It also carries a
 * factory, so fetched objects come back as that record class.
 */
#include "app/core/core_data_model.h"

namespace korvane {

using platform::storage::AttributeType;
using platform::storage::ManagedObject;

// Every attribute and relationship name here must match exactly the string the header's accessors
// pass (textValue, assignOptional, relatedAs, link).
platform::storage::ObjectModel korvaneObjectModel() {
    platform::storage::ObjectModel model;
    model.name = "Korvane";
    // The avatar's "quboInfo" and the creation info's "avatar" name each other as inverses. The
    // step default comes from defaultStep and version's default of 0 matches the header's
    // value_or(0), so model and accessors agree.
    model.entities = {
        {CoreDataAvatar::entityName,
         {
             {"id", AttributeType::text, true, {}, true},
             {"avatarStatus", AttributeType::text},
             {"createdDate", AttributeType::date},
         },
         {{"quboInfo", CoreDataQuboAvatarCreationInfo::entityName, "avatar"}},
         ManagedObject::factory<CoreDataAvatar>()},
        {CoreDataQuboAvatarCreationInfo::entityName,
         {
             {"id", AttributeType::text, true, {}, true},
             {"step", AttributeType::text, true,
              std::string(CoreDataQuboAvatarCreationInfo::defaultStep)},
             {"avatarId", AttributeType::text},
             {"scanId", AttributeType::text},
             {"etag", AttributeType::text},
             {"params", AttributeType::bytes},
             {"uploadURL", AttributeType::url},
             {"downloadableURL", AttributeType::url},
             {"scanStatusResponse", AttributeType::bytes},
         },
         {{"avatar", CoreDataAvatar::entityName, "quboInfo"}},
         ManagedObject::factory<CoreDataQuboAvatarCreationInfo>()},
        {CoreDataAnimationVersion::entityName,
         {
             {"id", AttributeType::text, true, {}, true},
             {"version", AttributeType::integer32, false, int64_t{0}},
         },
         {},
         ManagedObject::factory<CoreDataAnimationVersion>()},
    };
    return model;
}

}  // namespace korvane
