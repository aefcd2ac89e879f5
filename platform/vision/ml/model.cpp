/*
 * Wraps an ONNX network read by OpenCV as a Model whose prediction turns named input features into
 * OpenCV blobs, runs the network once, and returns the named outputs as float32 MultiArrays.
 * Pixel-buffer, MultiArray and number inputs are accepted. imageFeatureValue prepares image inputs
 * by drawing a picture into a pixel buffer of the size and format an ImageConstraint asks for. The
 * engine's mutex is held for a whole prediction, because setting inputs and running forward both
 * change the network's state. Failures come back as Result errors, each stage with its own code.
 */
#include "platform/vision/ml/model.h"

#include <cstring>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/convert.h"

namespace platform::vision {

struct Model::Engine {
    std::mutex mutex;  // OpenCV's networks are not re-entrant
    cv::dnn::Net net;
};

// Linear search that returns the first input with that name, or null when there is none.
const FeatureDescription* ModelDescription::input(const std::string& name) const {
    for (const auto& feature : inputs) {
        if (feature.name == name) return &feature;
    }
    return nullptr;
}

Result<FeatureValue> imageFeatureValue(const image::Image& picture,
                                       const ImageConstraint& constraint) {
    // Only these three formats are accepted, matching the formats imageBlob can turn into a blob.
    const auto format = constraint.pixelFormatType;
    if (format != image::PixelFormat::bgra32 && format != image::PixelFormat::argb32 &&
        format != image::PixelFormat::oneComponent8) {
        return fail("image inputs take BGRA, ARGB or grey pixels");
    }
    auto buffer = image::PixelBuffer::create(constraint.pixelsWide, constraint.pixelsHigh, format);
    if (!buffer) return fail("unusable image constraint size");
    if (!image::drawImage(picture, *buffer)) return fail("the image could not be drawn");
    return FeatureValue{buffer};
}

Result<FeatureValue> imageFeatureValue(const std::filesystem::path& path,
                                       const ImageConstraint& constraint) {
    auto picture = image::Image::load(path);
    if (!picture) return fail("no image at " + path.string());
    return imageFeatureValue(*picture, constraint);
}

Result<std::shared_ptr<Model>> Model::load(const std::filesystem::path& onnxFile,
                                           ModelDescription description) {
    auto engine = std::make_shared<Engine>();
    try {
        engine->net = cv::dnn::readNetFromONNX(onnxFile.string());
    } catch (const cv::Exception& error) {
        return fail(Error("model", 1, "cannot load " + onnxFile.string() + ": " + error.what()));
    }
    // A network that reads without throwing but is empty is also refused.
    if (engine->net.empty()) return fail(Error("model", 1, "cannot load " + onnxFile.string()));
    return std::make_shared<Model>(std::move(description), std::move(engine));
}

namespace {

// Grey and four-channel buffers are wrapped in place using bytesPerRow, so padded rows are read
// correctly. blobFromImage with scale 1, no mean, no swap and no crop keeps values 0–255 as floats
// in a 1 × C × H × W blob.
Result<cv::Mat> imageBlob(const image::PixelBuffer& buffer) {
    const int width = buffer.width(), height = buffer.height();
    if (buffer.format() == image::PixelFormat::oneComponent8) {
        cv::Mat grey(height, width, CV_8UC1, const_cast<uint8_t*>(buffer.baseAddress()),
                     buffer.bytesPerRow());
        return cv::dnn::blobFromImage(grey, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    }
    if (buffer.format() != image::PixelFormat::bgra32 &&
        buffer.format() != image::PixelFormat::argb32) {
        return fail("image inputs take BGRA, ARGB or grey pixels");
    }
    cv::Mat pixels(height, width, CV_8UC4, const_cast<uint8_t*>(buffer.baseAddress()),
                   buffer.bytesPerRow());
    cv::Mat rgb(height, width, CV_8UC3);
    const bool bgra = buffer.format() == image::PixelFormat::bgra32;
    // Each pair names a source channel and the output channel it fills, so three pairs pick red,
    // green and blue and drop alpha.
    const int fromBgra[] = {2, 0, 1, 1, 0, 2};
    const int fromArgb[] = {1, 0, 2, 1, 3, 2};
    cv::mixChannels(&pixels, 1, &rgb, 1, bgra ? fromBgra : fromArgb, 3);
    return cv::dnn::blobFromImage(rgb, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
}

// Copies into a dense float blob in row-major order, with the last axis moving fastest. For shape
// {2, 3} with strides {1, 2}, the offsets read are 0, 2, 4, 1, 3, 5.
Result<cv::Mat> tensorBlob(const MultiArray& array) {
    std::vector<int> dims(array.shape().begin(), array.shape().end());
    cv::Mat blob(static_cast<int>(dims.size()), dims.data(), CV_32F);
    // Walks the array in row-major order, whatever its strides.
    std::vector<int64_t> index(dims.size(), 0);
    float* out = blob.ptr<float>();
    for (int64_t n = 0; n < array.count(); ++n) {
        int64_t offset = 0;
        for (size_t axis = 0; axis < index.size(); ++axis)
            offset += index[axis] * array.strides()[axis];
        out[n] = static_cast<float>(array.valueAt(offset));
        for (size_t axis = index.size(); axis-- > 0;) {
            if (++index[axis] < array.shape()[axis]) break;
            index[axis] = 0;
        }
    }
    return blob;
}

// convertTo writes into a new continuous matrix, so count floats can be copied in one piece into
// the array of the same shape.
Result<MultiArray> arrayFrom(const cv::Mat& output) {
    std::vector<int64_t> shape;
    for (int i = 0; i < output.dims; ++i) shape.push_back(output.size[i]);
    auto array = MultiArray::make(shape, MultiArrayDataType::float32);
    if (!array) return array;
    cv::Mat floats;
    output.convertTo(floats, CV_32F);
    std::memcpy(array->data(), floats.ptr<float>(),
                static_cast<size_t>(array->count()) * sizeof(float));
    return array;
}

}  // namespace

// Each described input must be present. Its variant picks the conversion, and a null buffer or any
// other value type keeps the "unsupported input value" error.
Result<FeatureProvider> Model::prediction(const FeatureProvider& inputs) const {
    std::lock_guard lock(engine_->mutex);
    try {
        for (const auto& input : description_.inputs) {
            auto found = inputs.find(input.name);
            if (found == inputs.end())
                return fail(Error("model", 2, "missing input \"" + input.name + "\""));
            Result<cv::Mat> blob = fail("unsupported input value");
            if (const auto* buffer = std::get_if<image::PixelBufferPtr>(&found->second);
                buffer && *buffer) {
                blob = imageBlob(**buffer);
            } else if (const auto* array = std::get_if<MultiArray>(&found->second)) {
                blob = tensorBlob(*array);
            } else if (const auto* number = std::get_if<double>(&found->second)) {
                // A number becomes a 1 × 1 float blob.
                blob = cv::Mat(1, 1, CV_32F, cv::Scalar(*number));
            }
            if (!blob)
                return fail(
                    Error("model", 3, "input \"" + input.name + "\": " + blob.error().message));
            engine_->net.setInput(*blob, input.name);
        }
        std::vector<cv::String> names;
        for (const auto& output : description_.outputs) names.push_back(output.name);
        std::vector<cv::Mat> results;
        engine_->net.forward(results, names);
        FeatureProvider outputs;
        // Outputs are paired with results by position, up to the shorter of the two lists.
        for (size_t i = 0; i < names.size() && i < results.size(); ++i) {
            auto array = arrayFrom(results[i]);
            if (!array) return fail(Error("model", 4, array.error().message));
            outputs.emplace(names[i], std::move(*array));
        }
        return outputs;
    } catch (const cv::Exception& error) {
        return fail(Error("model", 5, error.what()));
    }
}

}  // namespace platform::vision
