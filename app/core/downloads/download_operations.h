#pragma once
// Operations that run one producer each on an operation queue, keep its result and offer it
// to their dependants under a key. A producer that answers from its cache finishes the
// operation inside main(); one that downloads finishes it later, on the main loop. A result
// that arrives after the operation was cancelled is dropped.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/downloads/image_operation.h"
#include "app/core/downloads/url_operation.h"
#include "app/core/operations/async_operation.h"
#include "app/core/operations/operation_value.h"
#include "platform/base/bind_weak.h"

namespace korvane {

// A producer of raw data; nothing in the app makes one yet.
class DataOperationProtocol {
  public:
    using Completion = std::function<void(const platform::Result<std::vector<unsigned char>>&)>;
    virtual ~DataOperationProtocol() = default;
    virtual void start(Completion completion) = 0;
};

template <class T, class Producer>
class ProducerDownloadOperation : public AsyncOperation, public OperationValuePass<T> {
  public:
    ProducerDownloadOperation(std::shared_ptr<Producer> producer, OperationKey<T> key)
        : producer_(std::move(producer)), key_(std::move(key)) {}

    void main() override {
        producer_->start(platform::bindWeak(this, &ProducerDownloadOperation::produced));
    }

    OperationValue<T> operationValue() const override { return {key_, output_.get()}; }
    std::optional<T> output() const { return output_.get(); }

  protected:
    const std::shared_ptr<Producer> producer_;

  private:
    void produced(const platform::Result<T>& result) {
        if (this->isCancelled()) return;
        if (!result) {
            this->finish(FinishedType::failure(result.error()));
            return;
        }
        output_.set(*result);
        this->finish(FinishedType::success());
    }

    const OperationKey<T> key_;
    OperationResult<T> output_;
};

class VideoDownloadOperation final
    : public ProducerDownloadOperation<std::filesystem::path, URLOperationProtocol> {
  public:
    using ProducerDownloadOperation::ProducerDownloadOperation;
    // Stops the producer's download, then finishes as cancelled.
    void cancel() override {
        producer_->cancel();
        ProducerDownloadOperation::cancel();
    }
    std::optional<std::filesystem::path> outputUrl() const { return output(); }
};

class ImageDownloadOperation final
    : public ProducerDownloadOperation<platform::image::Image, ImageOperationProtocol> {
  public:
    using ProducerDownloadOperation::ProducerDownloadOperation;
    std::optional<platform::image::Image> outputImage() const { return output(); }
};

class DataDownloadOperation final
    : public ProducerDownloadOperation<std::vector<unsigned char>, DataOperationProtocol> {
  public:
    using ProducerDownloadOperation::ProducerDownloadOperation;
    std::optional<std::vector<unsigned char>> outputData() const { return output(); }
};

}  // namespace korvane
