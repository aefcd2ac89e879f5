#pragma once
// MultiArray: an n-dimensional array of doubles, floats or 32-bit integers, the tensors that
// models take and give. Arrays share their storage: a view keeps the storage alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::vision {

enum class MultiArrayDataType : int { float64 = 65600, float32 = 65568, int32 = 131104 };

size_t elementSize(MultiArrayDataType type);

// Coded as the integer raw value.
void to_json(nlohmann::json& json, MultiArrayDataType type);
void from_json(const nlohmann::json& json, MultiArrayDataType& type);

class MultiArray {
  public:
    // A zeroed array with row-major strides. Fails for an empty shape, a dimension below 1 or a
    // size that does not fit in memory.
    static Result<MultiArray> make(std::vector<int64_t> shape, MultiArrayDataType dataType);
    // Another view of this array's storage: same first element, the given shape and strides.
    // Fails when the view would reach outside the storage.
    Result<MultiArray> view(std::vector<int64_t> shape, std::vector<int64_t> strides) const;

    const std::vector<int64_t>& shape() const { return shape_; }
    const std::vector<int64_t>& strides() const { return strides_; }
    MultiArrayDataType dataType() const { return dataType_; }
    int64_t count() const;

    // The first element; elements lie at data + Σ index[i] × stride[i].
    void* data() { return storage_->data() + offset_; }
    const void* data() const { return storage_->data() + offset_; }
    template <class T>
    T* dataAs() {
        return static_cast<T*>(data());
    }
    template <class T>
    const T* dataAs() const {
        return static_cast<const T*>(data());
    }
    // Element at a storage offset (in elements), as a double.
    double valueAt(int64_t elementOffset) const;
    bool sharesStorageWith(const MultiArray& other) const { return storage_ == other.storage_; }

    static std::vector<int64_t> rowMajorStrides(const std::vector<int64_t>& shape);
    static std::string shapeText(const std::vector<int64_t>& shape);

  private:
    std::shared_ptr<std::vector<unsigned char>> storage_;
    size_t offset_ = 0;
    std::vector<int64_t> shape_;
    std::vector<int64_t> strides_;
    MultiArrayDataType dataType_ = MultiArrayDataType::float32;
};

}  // namespace platform::vision
