/*
 * Runs the lifecycle shared by the app's asynchronous operations. start() stamps the start time,
 * goes straight to a cancelled finish when cancellation came first, and otherwise moves to
 * executing before calling the subclass's main(). finish() computes the elapsed time, prints the
 * finish line (and logs any failure), then moves to finished. State, start date and interval sit
 * behind stateMutex_, while the line output and clock hooks are process-wide and each has its own
 * mutex, so tests can swap them while operations run.
 */
#include "app/core/operations/async_operation.h"

#include <cxxabi.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <regex>

#include "app/core/logger.h"
#include "app/core/time_checker.h"

namespace korvane {

namespace {

// Each hook is called under its own mutex, the one its setter takes: once a setter returns,
// the hook it replaced runs on no thread any more, and what that hook wrote into may go.
struct Hooks {
    std::mutex outputMutex;
    std::function<void(const std::string&)> output;
    std::mutex clockMutex;
    std::function<double()> clock;
};

// Allocated once and never deleted, so the hooks and their mutexes stay usable by calls that
// arrive during static destruction.
Hooks& hooks() {
    static auto* instance = new Hooks();
    return *instance;
}

}  // namespace

// When demangling fails, the raw mangled name is kept. The regex then strips every run of
// qualifiers, template arguments included, so
// "korvane::OutputOperation<korvane::ParsedDanceModel>" becomes
// "OutputOperation<ParsedDanceModel>".
std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Never destroyed: detached worker threads may still print while statics are torn down.
    static const auto* qualifier = new std::regex(R"(((\w+|\(anonymous namespace\))::)+)");
    return std::regex_replace(name, *qualifier, "");
}

const char* AsyncOperation::State::key() const {
    switch (kind) {
        case Kind::ready:
            return kIsReady;
        case Kind::executing:
            return kIsExecuting;
        case Kind::finished:
            return kIsFinished;
    }
    // Reached only for a kind outside the three cases.
    return kIsReady;
}

AsyncOperation::AsyncOperation() : startDate_(now()) {}

void AsyncOperation::start() {
    writeLine("Operation 🏎: " + typeName());
    {
        std::lock_guard lock(stateMutex_);
        // Restamped here so the interval covers running time, not the time spent queued since
        // construction.
        startDate_ = now();
    }
    if (isCancelled()) {
        finish(FinishedType::cancelled());
        return;
    }
    // Executing before the work runs, so work that finishes inside main() leaves the
    // operation finished.
    setState(State::executing());
    main();
}

void AsyncOperation::cancel() {
    Operation::cancel();
    finish(FinishedType::cancelled());
}

void AsyncOperation::finish(FinishedType type) {
    double interval;
    {
        std::lock_guard lock(stateMutex_);
        // Rounded to milliseconds: an elapsed 0.41234 s gives round(412.34) = 412, stored and
        // printed as 0.412.
        interval = std::round((now() - startDate_) * 1000.0) / 1000.0;
        operationFinishInterval_ = interval;
    }
    writeLine("Operation 🏁: " + typeName() + " 🕐 - " + formatDecimal(interval, 3));
    if (type.kind == FinishedType::Kind::failure) {
        const std::string cause = type.error ? type.error->describe() : std::string();
        writeLine("Operation ❌: " + cause);
        // The line above goes where standard output goes; the log keeps every failure.
        appLogger().logToFile(LogLevel::error, typeName() + " failed: " + cause);
    }
    // The finished state is published last, after every line for this finish has been written.
    setState(State::finished(std::move(type)));
}

bool AsyncOperation::isReady() const {
    return Operation::isReady() && state().kind == State::Kind::ready;
}

bool AsyncOperation::isExecuting() const {
    return state().kind == State::Kind::executing;
}

bool AsyncOperation::isFinished() const {
    return state().kind == State::Kind::finished;
}

double AsyncOperation::startDate() const {
    std::lock_guard lock(stateMutex_);
    return startDate_;
}

std::optional<double> AsyncOperation::operationFinishInterval() const {
    std::lock_guard lock(stateMutex_);
    return operationFinishInterval_;
}

AsyncOperation::State AsyncOperation::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

// The entering and the leaving key are announced around one locked write, nested so that the new
// key's will/did brackets the old key's. Going from ready to executing sends will isExecuting,
// will isReady, did isReady, did isExecuting.
void AsyncOperation::setState(State newState) {
    const std::string newKey = newState.key();
    const std::string oldKey = state().key();
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    {
        std::lock_guard lock(stateMutex_);
        state_ = std::move(newState);
    }
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

std::string AsyncOperation::typeName() const {
    return readableTypeName(typeid(*this));
}

void AsyncOperation::setLineOutput(std::function<void(const std::string&)> output) {
    std::lock_guard lock(hooks().outputMutex);
    hooks().output = std::move(output);
}

void AsyncOperation::setClock(std::function<double()> clock) {
    std::lock_guard lock(hooks().clockMutex);
    hooks().clock = std::move(clock);
}

void AsyncOperation::writeLine(const std::string& line) {
    {
        std::lock_guard lock(hooks().outputMutex);
        if (hooks().output) {
            // Called while outputMutex is held, so calls of the hook are serialized and a setter
            // waits for a running call to return.
            hooks().output(line);
            return;
        }
    }
    std::cout << line << std::endl;
}

double AsyncOperation::now() {
    {
        std::lock_guard lock(hooks().clockMutex);
        if (hooks().clock) return hooks().clock();
    }
    // Without a clock hook, this gives seconds since the Unix epoch from the system clock, with
    // fractions.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace korvane
