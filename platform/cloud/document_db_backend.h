#pragma once
// Where the document database reads its documents. The database keeps listeners and works
// out snapshots and changes; a backend only reads stored documents and says when they may
// have changed, so that a backend over the network can follow the embedded one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/cloud/document_db_value.h"
#include "platform/cloud/document_path.h"

namespace platform::cloud {

struct StoredDocument {
    std::string id;
    FieldMap data;
};

class DocumentBackend {
  public:
    virtual ~DocumentBackend() = default;

    // The document's fields; none when it does not exist.
    virtual Result<std::optional<FieldMap>> readDocument(
        const DocumentReference& document) const = 0;
    // The documents of the collection, in the order of their ids.
    virtual Result<std::vector<StoredDocument>> readCollection(
        const CollectionReference& collection) const = 0;
    // Calls `onChange`, on any thread, whenever stored documents may have changed. The handle
    // stops the calls.
    [[nodiscard]] virtual Cancellable watchChanges(std::function<void()> onChange) = 0;
};

}  // namespace platform::cloud
