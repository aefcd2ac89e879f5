/*
 * Logs the warning that snapshots emit when they drop duplicate section or item identifiers.
 */
#include "platform/ui/collection/diffable_data_source.h"

#include <spdlog/spdlog.h>

namespace platform::ui::diffable {

void logDuplicates(std::string_view kind, size_t count) {
    // Singular only when count is exactly 1.
    spdlog::warn("diffable snapshot: {} duplicate {} identifier{} dropped, the first of each kept",
                 count, kind, count == 1 ? "" : "s");
}

}  // namespace platform::ui::diffable
