#pragma once
// Operation: a unit of work with dependencies, run by an OperationQueue. A dependant is
// ready when every dependency has finished, whatever way it finished. Subclasses that end
// their work later than start() (asynchronous operations) override the state accessors and
// announce their changes with willChange/didChange, which the queue observes under the
// keys "isReady", "isExecuting", "isFinished" and "isCancelled".

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/cancellable.h"

namespace platform::dispatch {

class Operation : public std::enable_shared_from_this<Operation> {
  public:
    enum class Change { will, did };
    using Observer = std::function<void(const std::string& key, Change change)>;

    static constexpr const char* kIsReady = "isReady";
    static constexpr const char* kIsExecuting = "isExecuting";
    static constexpr const char* kIsFinished = "isFinished";
    static constexpr const char* kIsCancelled = "isCancelled";

    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Synchronous operations: runs main() and finishes. A cancelled operation finishes
    // without running main().
    virtual void start();
    // The work of a synchronous operation.
    virtual void main() {}
    // Marks the operation cancelled; work under way is stopped only where a subclass does so.
    virtual void cancel();

    bool isCancelled() const;
    // Ready when cancelled or when every dependency has finished.
    virtual bool isReady() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isAsynchronous() const { return false; }

    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Blocks the calling thread until the operation has finished.
    void waitUntilFinished();
    // Runs once, on the thread that finishes the operation.
    void setCompletionBlock(std::function<void()> block);

    void setName(std::string name);
    std::string name() const;

    // Key-value observation of the state keys; the handle removes the observer.
    Cancellable observe(Observer observer);

  protected:
    void willChangeValueForKey(const std::string& key);
    void didChangeValueForKey(const std::string& key);
    bool dependenciesFinished() const;

  private:
    void dependencyFinished();

    mutable std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependants_;
    std::vector<std::pair<int, std::shared_ptr<Observer>>> observers_;
    int nextObserverId_ = 0;
    std::function<void()> completionBlock_;
    std::string name_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
};

using OperationPtr = std::shared_ptr<Operation>;

// Wraps a closure as a synchronous operation.
class BlockOperation final : public Operation {
  public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
    }

  private:
    std::function<void()> block_;
};

}  // namespace platform::dispatch
