#pragma once
// The operations of one production step, queued together.

#include <memory>
#include <vector>

#include "app/core/operations/progress_operation.h"

namespace korvane {

struct OperationWithAction {
    enum class Action { none };

    std::vector<std::shared_ptr<ProgressOperation>> operations;
    Action action = Action::none;
};

}  // namespace korvane
