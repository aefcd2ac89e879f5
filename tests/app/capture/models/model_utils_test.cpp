// ctest-label: capture
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

#include "app/capture/models/bounding_box.h"
#include "app/capture/models/model_inputs.h"
#include "app/capture/models/multi_array_utils.h"
#include "app/capture/models/prediction_operators.h"
#include "app/capture/models/vector_math.h"
#include "korvane_build_info.h"
#include "platform/reactive/subject.h"
#include "platform/vision/detectors.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

namespace vision = platform::vision;

// argmax returns an optional (index, value): on a tie the first maximum wins, so {3, 7, 7} gives
// index 1, and a NaN is never chosen, so {-1, NaN, -0.5} gives index 2.
TEST(VectorMath, ArgmaxSoftmaxSigmoidClamp) {
    const std::vector<float> values = {3, 7, 7};
    EXPECT_EQ(argmax(values), std::make_pair(size_t{1}, 7.0f));
    const std::vector<double> doubles = {-1, std::nan(""), -0.5};
    EXPECT_EQ(argmax(doubles), std::make_pair(size_t{2}, -0.5));
    const float strided[] = {1, 100, 5, 100, 2, 100};
    // With a count of 3 and a stride of 2 only elements 0, 2 and 4 are read (1, 5, 2), so the 100s
    // are skipped and the index counts strided steps: 1, not 2.
    EXPECT_EQ(argmax(strided, 3, 2), std::make_pair(size_t{1}, 5.0f));
    EXPECT_FALSE(argmax(std::span<const float>()));

    auto probabilities = softmax(std::vector<float>{1, 2, 3});
    ASSERT_TRUE(probabilities);
    EXPECT_NEAR(std::accumulate(probabilities->begin(), probabilities->end(), 0.0f), 1.0f, 1e-6);
    EXPECT_EQ(argmax(*probabilities)->first, 2u);
    // Adding 100 to every input must leave the probabilities unchanged within 1e-6, since softmax
    // depends only on the differences between inputs.
    auto shifted = softmax(std::vector<float>{101, 102, 103});
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*shifted)[i], (*probabilities)[i], 1e-6);
    EXPECT_FALSE(softmax(std::vector<float>{}));

    EXPECT_FLOAT_EQ(sigmoid(0.0f), 0.5f);
    EXPECT_DOUBLE_EQ(sigmoid(0.0), 0.5);
    std::vector<float> many = {0, 100, -100};
    EXPECT_TRUE(sigmoidInPlace(many.data(), many.size()));
    EXPECT_FLOAT_EQ(many[0], 0.5f);
    EXPECT_FLOAT_EQ(many[1], 1.0f);
    EXPECT_NEAR(many[2], 0.0f, 1e-30);
    // The vector holds three floats, so a count of 2^33 has to be turned down before any element
    // is read or written.
    EXPECT_FALSE(sigmoidInPlace(many.data(), size_t{1} << 33));  // refused, not crashed

    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(-1, 0, 3), 0);
    EXPECT_EQ(clamp(2.5, 0.0, 3.0), 2.5);
}

TEST(BoundingBoxes, IntersectionOverUnionAndSuppression) {
    // Rectangles are {x, y, width, height}: two 2 × 2 squares shifted by 1 overlap in a 1 × 2
    // strip, so IoU is 2 / (4 + 4 − 2) = 2/6.
    EXPECT_FLOAT_EQ(intersectionOverUnion({0, 0, 2, 2}, {1, 0, 2, 2}), 2.0f / 6.0f);
    EXPECT_EQ(intersectionOverUnion({0, 0, 0, 2}, {0, 0, 2, 2}), 0.0f);
    EXPECT_EQ(intersectionOverUnion({0, 0, 1, 1}, {5, 5, 1, 1}), 0.0f);

    // IoU of these two is 0.6 exactly: 6 / (8 + 8 - 6)... made with widths 8 and an overlap of 6
    // × 1.
    const std::vector<BoundingBox> pair = {{0, 0.5f, {0, 0, 8, 1}}, {0, 0.9f, {2, 0, 8, 1}}};
    const float iou = intersectionOverUnion(pair[0].rect, pair[1].rect);
    EXPECT_FLOAT_EQ(iou, 0.6f);
    // Kept indices come back in descending score order; box 0 overlaps box 1 by 0.6, above 0.5, so
    // it is dropped.
    EXPECT_EQ(suppressNonMaxima(pair, 10, 0.5f), (std::vector<size_t>{1}));
    EXPECT_EQ(suppressNonMaxima(pair, 10, iou),
              (std::vector<size_t>{1, 0}));  // equal to the threshold: kept
    // The limit caps how many indices come back: 0 gives none, and at 1 the search stops after the
    // best box although a threshold of 1.0 would keep both.
    EXPECT_TRUE(suppressNonMaxima(pair, 0, 0.5f).empty());
    EXPECT_EQ(suppressNonMaxima(pair, 1, 1.0f), (std::vector<size_t>{1}));
}

TEST(BoundingBoxes, PerClassSuppression) {
    const std::vector<BoundingBox> boxes = {
        {0, 0.8f, {0, 0, 1, 1}},  {0, 0.7f, {0, 0, 1, 1}},  // same place, one class: one survives
        {1, 0.9f, {0, 0, 1, 1}},                            // another class at the same place
        {1, 0.3f, {5, 5, 1, 1}},   // score equal to the threshold: never a candidate
        {2, 0.95f, {9, 9, 1, 1}},  // class outside the count
    };
    // Each class in [0, 2) is suppressed on its own and the survivors merged by score: box 2
    // (0.9), then box 0 (0.8); box 1 falls to box 0 (IoU 1), box 3 fails the strict score test and
    // box 4's class is not counted.
    EXPECT_EQ(suppressNonMaximaPerClass(2, boxes, 0.3f, 0.5f, 5, 10), (std::vector<size_t>{2, 0}));
    // The last argument limits the merged list, so only the best survivor, box 2, remains.
    EXPECT_EQ(suppressNonMaximaPerClass(2, boxes, 0.3f, 0.5f, 5, 1), (std::vector<size_t>{2}));
    EXPECT_TRUE(suppressNonMaximaPerClass(0, boxes, 0.0f, 0.5f, 5, 10).empty());
}

// Builds an array of the given shape and type and writes value(i) to each element in flat order,
// converted to the element type.
MultiArray filled(std::vector<int64_t> shape, MultiArrayDataType type,
                  std::function<double(int64_t)> value) {
    auto array = MultiArray::make(std::move(shape), type);
    EXPECT_TRUE(array.ok());
    for (int64_t i = 0; i < array->count(); ++i) {
        switch (type) {
            case MultiArrayDataType::float64:
                array->dataAs<double>()[i] = value(i);
                break;
            case MultiArrayDataType::float32:
                array->dataAs<float>()[i] = static_cast<float>(value(i));
                break;
            case MultiArrayDataType::int32:
                array->dataAs<int32_t>()[i] = static_cast<int32_t>(value(i));
                break;
        }
    }
    return *array;
}

TEST(MultiArrays, ReshapeSharesStorageAndOutlivesTheSource) {
    std::optional<MultiArray> view;
    {
        auto source =
            filled({2, 3}, MultiArrayDataType::float32, [](int64_t i) { return double(i); });
        // {2, 3} and {3, 2} both hold six elements, so the view is valid; its strides {2, 1} are
        // row-major for the new shape and flat index 5 is the last element in both.
        auto reshaped = reshapedView(source, {3, 2});
        ASSERT_TRUE(reshaped.ok());
        EXPECT_EQ(reshaped->strides(), (std::vector<int64_t>{2, 1}));
        reshaped->dataAs<float>()[5] = 42;
        EXPECT_EQ(source.dataAs<float>()[5], 42);  // written through the view
        EXPECT_TRUE(reshaped->sharesStorageWith(source));
        view = *reshaped;
        // The element count must match: {4, 2} holds 8 and {6, 0} holds none, so both are errors.
        EXPECT_FALSE(reshapedView(source, {4, 2}).ok());
        EXPECT_FALSE(reshapedView(source, {6, 0}).ok());
    }
    EXPECT_EQ(view->dataAs<float>()[5], 42);  // the storage lives as long as the view
}

TEST(MultiArrays, TransposeNeedsDoublesAndAPermutation) {
    auto source = filled({2, 3}, MultiArrayDataType::float64, [](int64_t i) { return double(i); });
    // Axis order {1, 0} swaps rows and columns: source element (i, j) at i*3+j lands at j*2+i, so
    // source index 3, at (1, 0), becomes index 1.
    auto transposed = transposedCopy(source, {1, 0});
    ASSERT_TRUE(transposed.ok());
    EXPECT_EQ(transposed->shape(), (std::vector<int64_t>{3, 2}));
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(transposed->dataAs<double>()[j * 2 + i], source.dataAs<double>()[i * 3 + j]);
    }
    // Axes must name each dimension exactly once: a repeated axis, too few axes and an axis past
    // the rank are all errors.
    EXPECT_FALSE(transposedCopy(source, {0, 0}).ok());  // not a permutation
    EXPECT_FALSE(transposedCopy(source, {0}).ok());
    EXPECT_FALSE(transposedCopy(source, {0, 2}).ok());
    // Only float64 arrays are transposed; a float32 source of the right shape is still refused.
    EXPECT_FALSE(
        transposedCopy(filled({2, 3}, MultiArrayDataType::float32, [](int64_t) { return 0.0; }),
                       {1, 0})
            .ok());
}

TEST(MultiArrays, DataTypesCodeAsTheirRawValues) {
    // Data types convert to and from JSON as raw numeric codes, and a number that names no type
    // throws rather than giving a default.
    EXPECT_EQ(nlohmann::json(MultiArrayDataType::float64), 65600);
    EXPECT_EQ(nlohmann::json(131104).get<MultiArrayDataType>(), MultiArrayDataType::int32);
    EXPECT_THROW(nlohmann::json(7).get<MultiArrayDataType>(), nlohmann::json::exception);
    EXPECT_FALSE(MultiArray::make({}, MultiArrayDataType::float32).ok());
    EXPECT_FALSE(MultiArray::make({0, 2}, MultiArrayDataType::float32).ok());
}

TEST(TensorImages, GreyRgbaAndChannelChoice) {
    test::TempHome home;  // the refusals write log lines
    // A 2-D array maps to a one-channel image: the last dimension is the width (3), the first the
    // height (2), and values are scaled from [min, max] to bytes.
    auto grey = multiArrayImage(
        filled({2, 3}, MultiArrayDataType::float32, [](int64_t i) { return i * 0.2; }), 0, 1);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->width(), 3);
    EXPECT_EQ(grey->height(), 2);
    EXPECT_EQ(grey->layout(), platform::image::Image::Layout::gray8);

    // [3, 1, 3]: channel k, column x. 0.5 → 127; below min → 0; above max → 255.
    const double values[] = {0.5, -1, 2, 0, 0, 0, 1, 1, 1};
    // A [3, H, W] array becomes RGBA with channels 0, 1, 2 as red, green, blue and alpha fixed at
    // 255; the second pixel reads -1, 0, 1 from the three channels and gives 0, 0, 255, 255.
    auto rgba = multiArrayImageBytes(
        filled({3, 1, 3}, MultiArrayDataType::float32, [&](int64_t i) { return values[i]; }), 0, 1);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->bytesPerPixel, 4);
    EXPECT_EQ(rgba->bytes,
              (std::vector<uint8_t>{127, 0, 255, 255, 0, 0, 255, 255, 255, 0, 255, 255}));

    auto two =
        filled({2, 2, 2}, MultiArrayDataType::float64, [](int64_t i) { return i < 4 ? 0.0 : 1.0; });
    EXPECT_FALSE(multiArrayImage(two, 0, 1));  // two channels without a choice
    // Choosing channel 1 reads the second half of the values, all 1.0, as one grey byte per pixel:
    // four pixels of 255.
    auto second = multiArrayImageBytes(two, 0, 1, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, (std::vector<uint8_t>{255, 255, 255, 255}));
    // A chosen channel must lie in [0, channels), and a channel order may only name existing
    // channels, so 2, -1 and an order with 3 all fail.
    EXPECT_FALSE(multiArrayImage(two, 0, 1, 2));
    EXPECT_FALSE(multiArrayImage(two, 0, 1, -1));
    EXPECT_FALSE(multiArrayImage(two, 0, 1, std::nullopt, std::array<int, 3>{0, 1, 3}));
    EXPECT_FALSE(multiArrayImage(
        filled({4}, MultiArrayDataType::float32, [](int64_t) { return 0.0; }), 0, 1));
}

TEST(TensorImages, RefusesWhatUsedToStopTheProcess) {
    test::TempHome home;
    auto withNaN = filled({2, 2}, MultiArrayDataType::float32,
                          [](int64_t i) { return i == 3 ? std::nan("") : 0.0; });
    EXPECT_FALSE(multiArrayImage(withNaN, 0, 1));
    auto ints = filled({1, 2}, MultiArrayDataType::int32, [](int64_t i) {
        return i == 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    });
    // The products overflow 32 bits; computed in 64 the pixels are exact.
    auto extremes = multiArrayImageBytes(ints, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
    ASSERT_TRUE(extremes);
    // With limits spanning the whole int32 range, int32 max maps to 255 and int32 min to 0.
    EXPECT_EQ(extremes->bytes, (std::vector<uint8_t>{255, 0}));
    EXPECT_FALSE(multiArrayImage(ints, 0, 1e12));  // a limit outside the 32-bit range
    EXPECT_FALSE(multiArrayImage(ints, 5, 5));     // max not above min
    EXPECT_FALSE(multiArrayImage(withNaN, 1, 0));
}

TEST(TopEntries, SortedLabelsAndFirstObservations) {
    const std::map<std::string, double> probabilities = {{"cat", 0.2}, {"dog", 0.7}, {"owl", 0.1}};
    EXPECT_EQ(topEntries(probabilities, 2),
              (std::vector<std::pair<std::string, double>>{{"dog", 0.7}, {"cat", 0.2}}));
    EXPECT_EQ(topEntries(probabilities, 10).size(), 3u);
    EXPECT_TRUE(topEntries(probabilities, 0).empty());
    const std::vector<vision::ClassificationObservation> observations = {{"b", 0.25f}, {"a", 0.5f}};
    // Observations keep their given order instead of being sorted by confidence: "b" at 0.25 is
    // returned although "a" scores higher.
    EXPECT_EQ(topEntries(observations, 1),
              (std::vector<std::pair<std::string, double>>{{"b", 0.25}}));
}

// MoveNet from the models cache: an image input of 256 × 256 and four tensor outputs.
std::shared_ptr<vision::Model> moveNet() {
    vision::ModelDescription description;
    description.inputs = {
        {"input", vision::FeatureDescription::Kind::image,
         vision::ImageConstraint{256, 256, platform::image::PixelFormat::bgra32}}};
    description.outputs = {
        {"heatmaps", vision::FeatureDescription::Kind::multiArray, std::nullopt}};
    auto model = vision::Model::load(vision::modelsFolder() / "movenet-thunder.onnx", description);
    // On failure nullptr is returned, so callers stop at ASSERT_TRUE(model) instead of
    // dereferencing it.
    EXPECT_TRUE(model.ok()) << "run scripts/setup: " << (model ? "" : model.error().message);
    return model ? *model : nullptr;
}

TEST(ModelInputs, ImageInputsMeetTheirConstraint) {
    test::TempHome home;
    auto model = moveNet();
    ASSERT_TRUE(model);
    // A constraint exists only for an input of image kind; "heatmaps" is a multi-array output and
    // "nothing" is no feature, so both give none.
    auto constraint = inputImageConstraint(*model, "input");
    ASSERT_TRUE(constraint);
    EXPECT_EQ(constraint->pixelsWide, 256);
    EXPECT_FALSE(inputImageConstraint(*model, "heatmaps"));
    EXPECT_FALSE(inputImageConstraint(*model, "nothing"));

    const auto astronaut =
        std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/data/vision/astronaut.png";
    // Loading from a path yields a pixel buffer already converted to the constraint's 256 width
    // and BGRA format; a missing file, an empty image or an unknown input name gives no value.
    auto value = inputFeatureValue(*model, "input", astronaut);
    ASSERT_TRUE(value);
    const auto& buffer = std::get<platform::image::PixelBufferRef>(*value);
    EXPECT_EQ(buffer->width(), 256);
    EXPECT_EQ(buffer->format(), platform::image::PixelFormat::bgra32);
    EXPECT_FALSE(inputFeatureValue(*model, "input", home.root() / "missing.png"));
    EXPECT_FALSE(inputFeatureValue(*model, "input", platform::image::Image()));
    EXPECT_FALSE(inputFeatureValue(*model, "nothing", astronaut));
}

TEST(PredictionOperators, MapCompactMapAndTryMap) {
    test::TempHome home;
    auto model = moveNet();
    ASSERT_TRUE(model);
    const auto astronaut =
        std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/data/vision/astronaut.png";
    const vision::FeatureProvider good = {
        {"input", *inputFeatureValue(*model, "input", astronaut)}};
    const vision::FeatureProvider bad = {};  // the input is missing: the prediction fails

    platform::reactive::PassthroughSubject<vision::FeatureProvider> inputs;
    std::vector<bool> results;
    size_t compacted = 0;
    std::optional<platform::reactive::Completion> tryCompletion;
    size_t tried = 0;
    // The three pipelines share one subject, so each send reaches all of them: map reports every
    // result, failures included, compactMap passes only successful outputs, and tryMap ends at the
    // first failure.
    auto first =
        mapToPredictionResult(inputs.publisher(), model).sink([&](const PredictionResult& result) {
            results.push_back(result.ok());
        });
    auto second = compactMapToPrediction(inputs.publisher(), model)
                      .sink([&](const vision::FeatureProvider& output) {
                          EXPECT_EQ(std::get<vision::MultiArray>(output.at("heatmaps")).shape(),
                                    (std::vector<int64_t>{1, 17, 64, 64}));
                          ++compacted;
                      });
    auto third =
        tryMapToPrediction(inputs.publisher(), model)
            .sink([&](const platform::reactive::Completion& done) { tryCompletion = done; },
                  [&](const vision::FeatureProvider&) { ++tried; });
    inputs.send(good);
    inputs.send(bad);
    inputs.send(good);
    EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(compacted, 2u);
    EXPECT_EQ(tried, 1u);
    ASSERT_TRUE(tryCompletion);
    // A completion arrived but it is not a finished one, so tryMap's stream ended with the failure
    // of the second input and the third input was never tried.
    EXPECT_FALSE(tryCompletion->isFinished());
}

}  // namespace
}  // namespace korvane
