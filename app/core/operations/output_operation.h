#pragma once
// OutputOperation<T>: hands the value its dependencies offer under a key to a completion.
// The completion runs on the operation's worker thread before it finishes; with no value it
// gets nothing and the operation fails with "OutputOperation cant get value for key: <key>".

#include <functional>
#include <optional>

#include "app/core/operations/async_operation.h"
#include "app/core/operations/operation_value.h"

namespace korvane {

template <class T>
class OutputOperation : public AsyncOperation {
  public:
    using Completion = std::function<void(std::optional<T>)>;

    OutputOperation(OperationKey<T> key, Completion completion)
        : completion_(std::move(completion)), parsedSticker_{std::move(key), std::nullopt} {}

    void main() override {
        auto value = parsedSticker_.take(dependencies());
        if (!value) {
            if (completion_) completion_(std::nullopt);
            finish(FinishedType::failure(
                Error("OutputOperation cant get value for key: " + parsedSticker_.key.rawValue)));
            return;
        }
        if (completion_) completion_(std::move(value));
        finish(FinishedType::success());
    }

  private:
    Completion completion_;
    TakeOperationValue<T> parsedSticker_;
};

}  // namespace korvane
