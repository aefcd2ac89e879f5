/*
 * Implements MultiArray, an n-dimensional numeric array whose bytes sit in a shared buffer, along
 * with the JSON coding of its element type. make allocates zeroed storage with row-major strides.
 * view returns a copy that keeps the same buffer and first element but reads it through another
 * shape and strides, once it has checked that every reachable element lies inside the buffer.
 * Readers find an element by summing index × stride and passing that offset to valueAt.
 */
#include "platform/vision/ml/multi_array.h"

#include <cstring>
#include <limits>

namespace platform::vision {

// Byte width of one element; the trailing return only covers a value outside the three
// enumerators.
size_t elementSize(MultiArrayDataType type) {
    switch (type) {
        case MultiArrayDataType::float64:
            return 8;
        case MultiArrayDataType::float32:
        case MultiArrayDataType::int32:
            return 4;
    }
    return 4;
}

void to_json(nlohmann::json& json, MultiArrayDataType type) {
    json = static_cast<int>(type);
}

// Only the raw values of the three known types are accepted; any other integer throws a JSON type
// error, so decoding never yields an undefined enumerator.
void from_json(const nlohmann::json& json, MultiArrayDataType& type) {
    const int raw = json.get<int>();
    for (auto known :
         {MultiArrayDataType::float64, MultiArrayDataType::float32, MultiArrayDataType::int32}) {
        if (raw == static_cast<int>(known)) {
            type = known;
            return;
        }
    }
    throw nlohmann::json::type_error::create(
        302, "unknown multi-array data type " + std::to_string(raw), &json);
}

std::vector<int64_t> MultiArray::rowMajorStrides(const std::vector<int64_t>& shape) {
    std::vector<int64_t> strides(shape.size(), 1);
    // Each stride is the product of all later dimensions, and the last one is 1: shape [2, 3, 4]
    // gives strides [12, 4, 1].
    for (size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * shape[i];
    return strides;
}

std::string MultiArray::shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

Result<MultiArray> MultiArray::make(std::vector<int64_t> shape, MultiArrayDataType dataType) {
    if (shape.empty()) return fail("a multi-array needs at least one dimension");
    int64_t count = 1;
    const int64_t limit =
        std::numeric_limits<int32_t>::max() / static_cast<int64_t>(elementSize(dataType));
    for (int64_t dimension : shape) {
        // Checking count against limit / dimension before multiplying keeps the product from
        // overflowing and keeps the byte size within int32 range; for float32 the limit is
        // 536870911 elements.
        if (dimension < 1 || dimension > limit || count > limit / dimension) {
            return fail("unusable multi-array shape " + shapeText(shape));
        }
        count *= dimension;
    }
    MultiArray array;
    array.storage_ = std::make_shared<std::vector<unsigned char>>(
        static_cast<size_t>(count) * elementSize(dataType), 0);
    array.strides_ = rowMajorStrides(shape);
    array.shape_ = std::move(shape);
    array.dataType_ = dataType;
    return array;
}

Result<MultiArray> MultiArray::view(std::vector<int64_t> shape,
                                    std::vector<int64_t> strides) const {
    if (shape.empty() || shape.size() != strides.size())
        return fail("a view needs one stride per dimension");
    // The furthest element the view reaches must lie inside the storage.
    const int64_t available =
        static_cast<int64_t>((storage_->size() - offset_) / elementSize(dataType_));
    int64_t furthest = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] < 1 || strides[i] < 0) return fail("unusable view shape " + shapeText(shape));
        // Dividing the room that is left, instead of multiplying, avoids overflow. Example: 12
        // floats viewed as [3, 4] with strides [4, 1] reach offset 2×4 + 3×1 = 11, which is
        // inside; strides [5, 1] already fail here at the second dimension. A zero stride passes
        // and repeats elements.
        if (shape[i] - 1 > 0 && strides[i] > (available - furthest) / (shape[i] - 1)) {
            return fail("a view of shape " + shapeText(shape) + " reaches outside its storage");
        }
        furthest += (shape[i] - 1) * strides[i];
    }
    if (furthest >= available)
        return fail("a view of shape " + shapeText(shape) + " reaches outside its storage");
    // The copy keeps the storage pointer and offset, so writes through either array are visible
    // through both.
    MultiArray result = *this;
    result.shape_ = std::move(shape);
    result.strides_ = std::move(strides);
    return result;
}

int64_t MultiArray::count() const {
    int64_t count = 1;
    for (int64_t dimension : shape_) count *= dimension;
    return count;
}

double MultiArray::valueAt(int64_t elementOffset) const {
    // The offset counts elements, not bytes, from data(). Shape and strides are not consulted, so
    // callers add up index × stride themselves.
    switch (dataType_) {
        case MultiArrayDataType::float64:
            return dataAs<double>()[elementOffset];
        case MultiArrayDataType::float32:
            return dataAs<float>()[elementOffset];
        case MultiArrayDataType::int32:
            return dataAs<int32_t>()[elementOffset];
    }
    return 0;
}

}  // namespace platform::vision
