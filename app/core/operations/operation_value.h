#pragma once
// Values between operations. A producing operation offers its result under a typed key; a
// consuming operation looks the value up among its finished dependencies by the same key.
// The first dependency that offers a value of exactly the slot's type under the key wins,
// even when its value is empty.

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/operation.h"

namespace korvane {

template <class T>
struct OperationKey {
    std::string rawValue;
    bool operator==(const OperationKey&) const = default;
};

template <class T>
struct OperationValue {
    OperationKey<T> key;
    std::optional<T> value;
};

// An operation that offers one typed value to its dependants.
class OperationValuePassProtocol {
  public:
    virtual ~OperationValuePassProtocol() = default;
    // The OperationValue<Value> on offer, copied at the time of the call.
    virtual std::any anyOperationValue() const = 0;
};

template <class T>
class OperationValuePass : public OperationValuePassProtocol {
  public:
    using Value = T;
    virtual OperationValue<T> operationValue() const = 0;
    std::any anyOperationValue() const final { return operationValue(); }
};

// A producer's result: written once where its work ends, read by dependants afterwards, from
// other threads. Guarded, so a late write after a cancel can never tear a read.
template <class T>
class OperationResult {
  public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

template <class T>
struct TakeOperationValue {
    OperationKey<T> key;
    std::optional<T> value;

    std::optional<T> take(const std::vector<platform::dispatch::OperationPtr>& dependencies) const {
        if (value) return value;
        for (const auto& dependency : dependencies) {
            auto* pass = dynamic_cast<const OperationValuePassProtocol*>(dependency.get());
            if (!pass) continue;
            std::any offered = pass->anyOperationValue();
            auto* typed = std::any_cast<OperationValue<T>>(&offered);
            if (!typed || typed->key.rawValue != key.rawValue) continue;
            return typed->value;
        }
        return std::nullopt;
    }
};

// The keys in use.
namespace operation_keys {
inline const std::string previewDownloadValue = "operation.previewDownloadValue";
inline const std::string songDownloadValue = "operation.songDownloadValue";
inline const std::string animationDownloadValue = "operation.animationDownloadValue";
inline const std::string backgroundDownloadValue = "operation.backgroundDownloadValue";
inline const std::string parsedDanceDownloadValue = "operation.parsedDanceDownloadValue";
inline const std::string progressRateKey = "operation.progressRateKey";
}  // namespace operation_keys

}  // namespace korvane
