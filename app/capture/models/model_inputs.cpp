/*
 * Turns an in-memory image or an image file into the feature value a model's named image input
 * accepts, and picks the best entries of a classification. Both inputFeatureValue overloads go
 * through one template. The template looks up the input's image constraint and asks the vision
 * library to convert the source under it, logging and returning none if either step fails.
 * topEntries takes the k highest label/probability pairs from a map, or the first k entries of an
 * observation list.
 */
#include "app/capture/models/model_inputs.h"

#include <algorithm>

#include "app/core/logger.h"

namespace korvane {

namespace vision = platform::vision;

std::optional<vision::ImageConstraint> inputImageConstraint(const vision::Model& model,
                                                            const std::string& inputName) {
    const auto* input = model.description().input(inputName);
    // A missing input and an input that is not an image both give none, so callers see one failure
    // case.
    if (!input || input->kind != vision::FeatureDescription::Kind::image) return std::nullopt;
    return input->imageConstraint;
}

namespace {

// Source is any type vision::imageFeatureValue accepts; here that is an image or a file path. The
// caller builds the failure message so that it can name its own source.
template <class Source>
std::optional<vision::FeatureValue> featureValue(const vision::Model& model,
                                                 const std::string& inputName, const Source& source,
                                                 const std::string& failureMessage) {
    auto constraint = inputImageConstraint(model, inputName);
    if (!constraint) {
        KLOG_ERROR("Error: could not get image constraint for input named '" + inputName + "'");
        return std::nullopt;
    }
    auto value = vision::imageFeatureValue(source, *constraint);
    if (!value) {
        KLOG_ERROR(failureMessage);
        return std::nullopt;
    }
    return *value;
}

}  // namespace

std::optional<vision::FeatureValue> inputFeatureValue(const vision::Model& model,
                                                      const std::string& inputName,
                                                      const platform::image::Image& image) {
    // An empty image is refused before the model is consulted at all.
    if (image.empty()) {
        KLOG_ERROR("Error: could not convert UIImage to CGImage");
        return std::nullopt;
    }
    return featureValue(model, inputName, image,
                        "Error: could not get feature value for image " +
                            std::to_string(image.width()) + "x" + std::to_string(image.height()));
}

std::optional<vision::FeatureValue> inputFeatureValue(const vision::Model& model,
                                                      const std::string& inputName,
                                                      const std::filesystem::path& imagePath) {
    return featureValue(
        model, inputName, imagePath,
        "Error: could not get feature value for image at '" + imagePath.string() + "'");
}

std::vector<std::pair<std::string, double>> topEntries(
    const std::map<std::string, double>& probabilities, size_t k) {
    std::vector<std::pair<std::string, double>> entries(probabilities.begin(), probabilities.end());
    // Sorted by probability, highest first. The map iterates by label and the sort is stable, so
    // equal probabilities come out in label order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // With k = 0 the result is empty; with k above the entry count, every entry is returned.
    if (entries.size() > k) entries.resize(k);
    return entries;
}

std::vector<std::pair<std::string, double>> topEntries(
    const std::vector<vision::ClassificationObservation>& observations, size_t k) {
    std::vector<std::pair<std::string, double>> entries;
    // The observations are not sorted here; the first k are taken in the order given.
    for (size_t i = 0; i < observations.size() && i < k; ++i) {
        entries.emplace_back(observations[i].identifier, observations[i].confidence);
    }
    return entries;
}

}  // namespace korvane
