#pragma once
// Image inputs of a model and the best-ranked entries of a classification.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"
#include "platform/vision/ml/model.h"
#include "platform/vision/observations.h"

namespace korvane {

// The constraint of the model's image input of that name; none when there is no such input or
// it is not an image.
std::optional<platform::vision::ImageConstraint> inputImageConstraint(
    const platform::vision::Model& model, const std::string& inputName);
// The image as the named input takes it; none, with a log line, on failure.
std::optional<platform::vision::FeatureValue> inputFeatureValue(
    const platform::vision::Model& model, const std::string& inputName,
    const platform::image::Image& image);
std::optional<platform::vision::FeatureValue> inputFeatureValue(
    const platform::vision::Model& model, const std::string& inputName,
    const std::filesystem::path& imagePath);

// The (label, probability) pairs, highest first, at most k of them.
std::vector<std::pair<std::string, double>> topEntries(
    const std::map<std::string, double>& probabilities, size_t k);
// The first k observations in their given order.
std::vector<std::pair<std::string, double>> topEntries(
    const std::vector<platform::vision::ClassificationObservation>& observations, size_t k);

}  // namespace korvane
