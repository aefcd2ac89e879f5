/*
 * Builds one provider's chain of four downloads, an assembly depending on all four, and an output
 * step depending on the assembly that posts the result to the main loop. The chain is kept twice:
 * pending_ until resume() queues it, and chain_ so failure() can inspect the steps afterwards. Its
 * queue runs one operation at a time.
 */
#include "app/dance/dance_model_provider.h"

#include "app/core/downloads/download_operations.h"
#include "app/core/operations/async_operation.h"
#include "app/core/operations/output_operation.h"
#include "app/dance/create_parsed_dance_operation.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace fs = std::filesystem;
using platform::image::Image;

// build() uses weak_from_this(), which only works once a shared_ptr owns the object, so it cannot
// run inside the constructor.
std::shared_ptr<DanceModelProvider> DanceModelProvider::make(DanceModel item) {
    std::shared_ptr<DanceModelProvider> provider(new DanceModelProvider(std::move(item)));
    provider->build();
    return provider;
}

DanceModelProvider::DanceModelProvider(DanceModel item) : item_(std::move(item)) {
    // With one operation at a time, the downloads run one after another and never in parallel.
    operationQueue_.setMaxConcurrentOperationCount(1);
}

void DanceModelProvider::build() {
    auto preview = std::make_shared<VideoDownloadOperation>(
        item_.previewOperation, OperationKey<fs::path>{operation_keys::previewDownloadValue});
    auto assembly = std::make_shared<CreateParsedDanceOperation>(item_.name, item_.sceneParameters);
    auto animation = std::make_shared<VideoDownloadOperation>(
        item_.animationOperation, OperationKey<fs::path>{operation_keys::animationDownloadValue});
    auto sound = std::make_shared<VideoDownloadOperation>(
        item_.soundOperation, OperationKey<fs::path>{operation_keys::songDownloadValue});
    auto background = std::make_shared<ImageDownloadOperation>(
        item_.backgroundOperation, OperationKey<Image>{operation_keys::backgroundDownloadValue});
    // The assembly finds its inputs among these dependencies by key, so each download's key must
    // match the one CreateParsedDanceOperation takes.
    for (const auto& download :
         std::vector<platform::dispatch::OperationPtr>{preview, animation, sound, background}) {
        assembly->addDependency(download);
    }
    // Held weakly: the chain never keeps its provider alive, and a provider that is gone
    // (its store went away) stops its chain and drops the result.
    std::weak_ptr<DanceModelProvider> weak = weak_from_this();
    auto output = std::make_shared<OutputOperation<ParsedDanceModel>>(
        OperationKey<ParsedDanceModel>{operation_keys::parsedDanceDownloadValue},
        [weak](std::optional<ParsedDanceModel> result) {
            platform::dispatch::main().async(
                platform::bindWeak(weak, &DanceModelProvider::deliver, std::move(result)));
        });
    output->addDependency(assembly);
    pending_ = {preview, animation, sound, background, assembly, output};
    chain_ = pending_;
}

std::optional<platform::Error> DanceModelProvider::failure() const {
    // Steps are checked in chain order, so a failed download is reported before the assembly's
    // vaguer error; the first finished failure wins. Steps that are not AsyncOperations are
    // skipped.
    for (const auto& step : chain_) {
        auto operation = std::dynamic_pointer_cast<AsyncOperation>(step);
        if (!operation) continue;
        auto state = operation->state();
        if (state.kind == AsyncOperation::State::Kind::finished &&
            state.finishedType.kind == AsyncOperation::FinishedType::Kind::failure) {
            // A failed step that names no error still yields one.
            return state.finishedType.error.value_or(platform::Error("an unnamed failure"));
        }
    }
    return std::nullopt;
}

DanceModelProvider::~DanceModelProvider() {
    // Queued operations are cancelled so they do not run for a provider that is gone.
    operationQueue_.cancelAllOperations();
}

void DanceModelProvider::resume() {
    // Moving the chain out leaves pending_ empty, so a second resume() queues nothing.
    auto chain = std::move(pending_);
    pending_.clear();
    for (const auto& operation : chain) operationQueue_.addOperation(operation);
}

void DanceModelProvider::cancel() {
    // Clearing pending_ also keeps a later resume() from queuing the cancelled chain.
    pending_.clear();
    operationQueue_.cancelAllOperations();
}

void DanceModelProvider::deliver(const std::optional<ParsedDanceModel>& result) {
    // parsedItem is set before the completion runs, so the completion already sees the new value.
    parsedItem.set(result);
    if (completion_) completion_(result);
}

}  // namespace korvane
