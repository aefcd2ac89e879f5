#pragma once
// CorePrimaryKeyProtocol: records that carry an "id" attribute can be looked up by it.
// A record class adopts it by deriving from CorePrimaryKeyProtocol<Self>.
//
// The answer keeps "no such record" (a null pointer) apart from "the store could not
// answer" (an error): a caller that would insert on "none" must not insert on an error, or
// a second record with the same id appears.

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/storage/object_store_context.h"

namespace korvane {

template <class Record>
struct CorePrimaryKeyProtocol {
    // The first record whose id equals `id` (in the store's order), or null when there is none.
    static platform::Result<std::shared_ptr<Record>> fetch(
        const std::string& id, platform::storage::ObjectContext& context) {
        platform::storage::FetchRequest request(Record::entityName);
        request.predicate = platform::storage::Predicate::equal("id", id);
        request.fetchLimit = 1;
        auto found = context.fetch<Record>(request);
        if (!found) return platform::fail(found.error());
        if (found->empty()) return std::shared_ptr<Record>();
        return found->front();
    }
};

}  // namespace korvane
