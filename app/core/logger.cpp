/*
 * Routes every entry through up to three spdlog loggers: console, file and an optional warnings
 * stream. Each one that exists gets the same pattern, accepts every level and flushes after every
 * entry. log writes the console line with ", Context: " and the context, or an empty string when
 * there is none. The file line gets the context in parentheses when one is present. Warnings and
 * errors also go to the warnings logger once showWarningsOnStandardError(true) is called.
 * appLogger() builds the shared instance lazily from the default destinations.
 */
#include "app/core/logger.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

// Starts at 0.0 until launch stores the real time.
std::atomic<double> appLaunchTime{0.0};

namespace {

// The entry format of both destinations: time, level, file.function:line - message.
constexpr const char* kEntryPattern = "%H:%M:%S.%e %^%l%$ %s.%!:%# - %v";

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return spdlog::level::trace;
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warning:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    // Reached only for a value outside the listed enumerators.
    return spdlog::level::info;
}

// Console and warnings always exist. The file logger stays null if its sink cannot be opened, and
// every use of it checks for that.
AppLogger::Destinations makeDefaultDestinations() {
    AppLogger::Destinations destinations;
    destinations.console = std::make_shared<spdlog::logger>(
        "console", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    destinations.warnings = std::make_shared<spdlog::logger>(
        "warnings", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    auto path = AppLogger::defaultFilePath();
    (void)platform::storage::createFolders(path.parent_path());
    try {
        destinations.file = std::make_shared<spdlog::logger>(
            "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string()));
    } catch (const spdlog::spdlog_ex& error) {
        // No writable caches folder: the console still gets every entry.
        destinations.console->error("log file unavailable: {}", error.what());
    }
    return destinations;
}

}  // namespace

AppLogger::AppLogger(Destinations destinations) : destinations_(std::move(destinations)) {
    // Null destinations are skipped. Flushing on trace means every entry reaches its sink at once,
    // at the cost of a flush per entry.
    for (auto* logger : {&destinations_.console, &destinations_.file, &destinations_.warnings}) {
        if (!*logger) continue;
        (*logger)->set_pattern(kEntryPattern);
        (*logger)->set_level(spdlog::level::trace);
        (*logger)->flush_on(spdlog::level::trace);
    }
}

void AppLogger::log(LogLevel level, const std::string& message, const char* file,
                    const char* function, int line, const std::optional<std::string>& context) {
    // spdlog keeps only the pointer: the file name must outlive the call.
    const std::string fileName = std::filesystem::path(file).filename().string();
    // The source location points into fileName, which lives until this function returns, after
    // every log call below.
    const spdlog::source_loc where{fileName.c_str(), line, function};
    if (destinations_.console) {
        destinations_.console->log(where, toSpdlog(level), "{}, Context: {}", message,
                                   context.value_or(""));
    }
    // The test relies on enum order: only warning and error are at or above warning.
    if (destinations_.warnings && showWarnings_.load() && level >= LogLevel::warning) {
        destinations_.warnings->log(where, toSpdlog(level), "{}", message);
    }
    if (destinations_.file) {
        if (context) {
            destinations_.file->log(where, toSpdlog(level), "{} ({})", message, *context);
        } else {
            destinations_.file->log(where, toSpdlog(level), "{}", message);
        }
    }
}

void AppLogger::logToFile(LogLevel level, const std::string& message) {
    // This entry has no source location, unlike the entries written by log.
    if (destinations_.file) destinations_.file->log(toSpdlog(level), "{}", message);
}

void AppLogger::showWarningsOnStandardError(bool shown) {
    showWarnings_.store(shown);
}

void AppLogger::flush() {
    if (destinations_.console) destinations_.console->flush();
    if (destinations_.warnings) destinations_.warnings->flush();
    if (destinations_.file) destinations_.file->flush();
}

std::filesystem::path AppLogger::defaultFilePath() {
    return platform::storage::AppFolders::current().caches / "korvane.log";
}

AppLogger& appLogger() {
    // The logger is never destroyed, so it stays usable during shutdown. The initialisation of the
    // function-local static is thread-safe.
    static AppLogger* logger = new AppLogger(makeDefaultDestinations());
    return *logger;
}

double absoluteTimeNow() {
    // This is the number of seconds between the 1970 epoch and 1 January 2001. For example, an
    // epoch time of 978307260 s gives 60.0.
    constexpr double kSecondsFrom1970To2001 = 978307200.0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kSecondsFrom1970To2001;
}

}  // namespace korvane
