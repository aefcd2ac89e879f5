#pragma once
// Model: an image or tensor model in ONNX form run by OpenCV's DNN module, with a
// description of its inputs and outputs. Inputs and outputs travel as named feature values.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/image/pixel_buffer.h"
#include "platform/vision/ml/multi_array.h"

namespace platform::vision {

// What an image input takes: its size and pixel format (BGRA, ARGB or one grey component).
struct ImageConstraint {
    int pixelsWide = 0;
    int pixelsHigh = 0;
    image::PixelFormat pixelFormatType = image::PixelFormat::bgra32;
};

struct FeatureDescription {
    enum class Kind { image, multiArray, number };
    std::string name;
    Kind kind = Kind::multiArray;
    std::optional<ImageConstraint> imageConstraint;  // images only
};

struct ModelDescription {
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    const FeatureDescription* input(const std::string& name) const;
};

using FeatureValue = std::variant<image::PixelBufferPtr, MultiArray, double>;
using FeatureProvider = std::map<std::string, FeatureValue>;

// The image drawn into a pixel buffer that meets the constraint.
Result<FeatureValue> imageFeatureValue(const image::Image& image,
                                       const ImageConstraint& constraint);
Result<FeatureValue> imageFeatureValue(const std::filesystem::path& path,
                                       const ImageConstraint& constraint);

class Model {
  public:
    static Result<std::shared_ptr<Model>> load(const std::filesystem::path& onnxFile,
                                               ModelDescription description);

    const ModelDescription& description() const { return description_; }
    // Image inputs become NCHW float blobs of 0-255 in RGB order (grey: one channel); tensors go
    // in as float32. Outputs come back as float32 multi-arrays. Safe from any thread.
    Result<FeatureProvider> prediction(const FeatureProvider& inputs) const;

    struct Engine;
    Model(ModelDescription description, std::shared_ptr<Engine> engine)
        : description_(std::move(description)), engine_(std::move(engine)) {}

  private:
    ModelDescription description_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace platform::vision
