#pragma once
// CreateParsedDanceOperation: collects a dance's four assets from its finished dependencies
// and assembles the ParsedDanceModel, offered under "operation.parsedDanceDownloadValue".
// The first missing asset, in the order preview, sound, animation, background, fails it
// with its own message.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/operations/async_operation.h"
#include "app/core/operations/operation_value.h"
#include "app/dance/parsed_dance_model.h"

namespace korvane {

class CreateParsedDanceOperation final : public AsyncOperation,
                                         public OperationValuePass<ParsedDanceModel> {
  public:
    // An address given here is used as is instead of the dependencies' value.
    CreateParsedDanceOperation(std::string danceName, std::optional<SceneParameters> sceneParams,
                               std::optional<std::filesystem::path> preview = std::nullopt,
                               std::optional<std::filesystem::path> sound = std::nullopt,
                               std::optional<std::filesystem::path> animation = std::nullopt);

    void main() override;
    OperationValue<ParsedDanceModel> operationValue() const override {
        return {key_, outputData_.get()};
    }
    std::optional<ParsedDanceModel> outputData() const { return outputData_.get(); }

  private:
    const std::string danceName_;
    const std::optional<SceneParameters> sceneParams_;
    const TakeOperationValue<std::filesystem::path> preview_;
    const TakeOperationValue<std::filesystem::path> sound_;
    const TakeOperationValue<std::filesystem::path> animation_;
    const TakeOperationValue<platform::image::Image> background_;
    OperationResult<ParsedDanceModel> outputData_;
    const OperationKey<ParsedDanceModel> key_{operation_keys::parsedDanceDownloadValue};
};

}  // namespace korvane
