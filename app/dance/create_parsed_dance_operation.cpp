/*
 * Takes the four asset values offered by the finished dependencies and stops at the first one
 * missing, with a message naming it. Otherwise it publishes a ParsedDanceModel built from those
 * values and the stored name and staging. The constructor fixes the key each value is taken under.
 * main() reads the dependency list once and checks the assets in the order preview, sound,
 * animation, background.
 */
#include "app/dance/create_parsed_dance_operation.h"

namespace korvane {

namespace fs = std::filesystem;

// The background has no constructor argument, so its value can only come from a dependency under
// backgroundDownloadValue. Each of the three paths is handed to its TakeOperationValue together
// with its key.
CreateParsedDanceOperation::CreateParsedDanceOperation(std::string danceName,
                                                       std::optional<SceneParameters> sceneParams,
                                                       std::optional<fs::path> preview,
                                                       std::optional<fs::path> sound,
                                                       std::optional<fs::path> animation)
    : danceName_(std::move(danceName)),
      sceneParams_(std::move(sceneParams)),
      preview_{{operation_keys::previewDownloadValue}, std::move(preview)},
      sound_{{operation_keys::songDownloadValue}, std::move(sound)},
      animation_{{operation_keys::animationDownloadValue}, std::move(animation)},
      background_{{operation_keys::backgroundDownloadValue}, std::nullopt} {}

void CreateParsedDanceOperation::main() {
    auto dependencies = this->dependencies();
    auto preview = preview_.take(dependencies);
    if (!preview)
        return finish(FinishedType::failure(Error("CreateParsedDanceOperation cant previewURL")));
    auto sound = sound_.take(dependencies);
    if (!sound)
        return finish(FinishedType::failure(Error("CreateParsedDanceOperation cant get soundURL")));
    auto animation = animation_.take(dependencies);
    if (!animation)
        return finish(
            FinishedType::failure(Error("CreateParsedDanceOperation cant get animationURL")));
    auto background = background_.take(dependencies);
    // An image that is present but empty fails like a missing one, so the model never carries an
    // empty background.
    if (!background || background->empty()) {
        return finish(
            FinishedType::failure(Error("CreateParsedDanceOperation cant get backgroundImage")));
    }
    // Set before finish(), so anything reading operationValue() or outputData() after this
    // operation ends sees the model.
    outputData_.set(
        ParsedDanceModel{danceName_, *preview, *animation, *background, *sound, sceneParams_});
    finish(FinishedType::success());
}

}  // namespace korvane
