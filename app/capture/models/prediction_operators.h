#pragma once
// Stream operators that run a model on each input of a publisher. Each holds the model and
// runs it on the thread that delivers the input.

#include <atomic>
#include <memory>

#include "platform/base/result.h"
#include "platform/reactive/publisher.h"
#include "platform/vision/ml/model.h"

namespace korvane {

using PredictionResult = platform::Result<platform::vision::FeatureProvider>;

// Every input becomes its prediction or its error; the stream never fails because of one.
inline platform::reactive::Publisher<PredictionResult> mapToPredictionResult(
    const platform::reactive::Publisher<platform::vision::FeatureProvider>& inputs,
    std::shared_ptr<const platform::vision::Model> model) {
    return inputs.map(
        [model](const platform::vision::FeatureProvider& features) -> PredictionResult {
            return model->prediction(features);
        });
}

// Inputs whose prediction fails are dropped.
inline platform::reactive::Publisher<platform::vision::FeatureProvider> compactMapToPrediction(
    const platform::reactive::Publisher<platform::vision::FeatureProvider>& inputs,
    std::shared_ptr<const platform::vision::Model> model) {
    using platform::reactive::Subscriber;
    using platform::vision::FeatureProvider;
    return platform::reactive::Publisher<FeatureProvider>(
        [inputs, model](Subscriber<FeatureProvider> down) {
            return inputs.subscribe(Subscriber<FeatureProvider>{
                [model, value = down.receiveValue](const FeatureProvider& features) {
                    auto prediction = model->prediction(features);
                    if (prediction && value) value(*prediction);
                },
                down.receiveCompletion});
        });
}

// The first failing prediction ends the stream with its error.
inline platform::reactive::Publisher<platform::vision::FeatureProvider> tryMapToPrediction(
    const platform::reactive::Publisher<platform::vision::FeatureProvider>& inputs,
    std::shared_ptr<const platform::vision::Model> model) {
    using platform::reactive::Completion;
    using platform::reactive::Subscriber;
    using platform::vision::FeatureProvider;
    return platform::reactive::Publisher<FeatureProvider>(
        [inputs, model](Subscriber<FeatureProvider> down) {
            auto failed = std::make_shared<std::atomic<bool>>(false);
            return inputs.subscribe(Subscriber<FeatureProvider>{
                [model, down, failed](const FeatureProvider& features) {
                    if (*failed) return;
                    auto prediction = model->prediction(features);
                    if (!prediction) {
                        *failed = true;
                        if (down.receiveCompletion)
                            down.receiveCompletion(Completion::failed(prediction.error()));
                        return;
                    }
                    if (down.receiveValue) down.receiveValue(*prediction);
                },
                [down, failed](const Completion& completion) {
                    if (!*failed && down.receiveCompletion) down.receiveCompletion(completion);
                }});
        });
}

}  // namespace korvane
