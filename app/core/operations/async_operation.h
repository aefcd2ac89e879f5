#pragma once
// AsyncOperation: the base of every long job of the app. Its work ends later than main()
// returns (in a completion, on another queue), and wherever it ends it calls finish(). The
// operation writes one line when it starts and one when it finishes, with the time taken:
//   Operation 🏎: CreateParsedDanceOperation
//   Operation 🏁: VideoDownloadOperation 🕐 - 0.412
//   Operation ❌: <error>            (after the finish line of a failure)
// State changes are announced under "isReady", "isExecuting" and "isFinished". The state is
// guarded: finish() and cancel() may come from any thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/dispatch/operation.h"

namespace korvane {

using platform::Error;

class AsyncOperation : public platform::dispatch::Operation {
  public:
    struct FinishedType {
        enum class Kind { success, failure, cancelled };
        Kind kind = Kind::success;
        std::optional<Error> error;  // set for failure

        static FinishedType success() { return {Kind::success, std::nullopt}; }
        static FinishedType failure(Error error) { return {Kind::failure, std::move(error)}; }
        static FinishedType cancelled() { return {Kind::cancelled, std::nullopt}; }
        bool operator==(const FinishedType&) const = default;
    };

    struct State {
        enum class Kind { ready, executing, finished };
        Kind kind = Kind::ready;
        FinishedType finishedType;  // meaningful when finished

        static State ready() { return {Kind::ready, {}}; }
        static State executing() { return {Kind::executing, {}}; }
        static State finished(FinishedType type) { return {Kind::finished, std::move(type)}; }
        // The key of the operation property this state drives.
        const char* key() const;
        bool operator==(const State&) const = default;
    };

    AsyncOperation();

    void start() override;
    void cancel() override;
    // Ends the operation with the given kind, on whatever thread the work ends.
    virtual void finish(FinishedType type);

    bool isAsynchronous() const override { return true; }
    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;

    double startDate() const;
    std::optional<double> operationFinishInterval() const;
    State state() const;
    void setState(State state);

    // The operation's type as its lines print it ("OutputOperation<ParsedDanceModel>").
    virtual std::string typeName() const;

    // Where the start and finish lines go (standard output unless replaced) and the clock
    // (seconds since 1970) that times them; tests replace both. Once a setter returns, the
    // hook it replaced has returned on every thread and is called no more. The calls of one
    // hook come one at a time; a hook must not set hooks or write operation lines itself.
    static void setLineOutput(std::function<void(const std::string&)> output);
    static void setClock(std::function<double()> clock);

  protected:
    static void writeLine(const std::string& line);
    static double now();

  private:
    mutable std::mutex stateMutex_;
    double startDate_;
    std::optional<double> operationFinishInterval_;
    State state_ = State::ready();
};

// The readable name of a C++ type, without namespaces: "OutputOperation<ParsedDanceModel>".
std::string readableTypeName(const std::type_info& type);

}  // namespace korvane
