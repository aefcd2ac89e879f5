#pragma once
// The app's shared logger: a console destination and a file destination, every entry to
// both. The console line ends with ", Context: " and the entry's context value. A program
// whose standard output is not the person's (a command that prints results there) shows
// warnings and errors on standard error as well.
// Never put a token, password or key in an entry.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace korvane {

enum class LogLevel { verbose, debug, info, warning, error };

class AppLogger {
  public:
    struct Destinations {
        std::shared_ptr<spdlog::logger> console;
        std::shared_ptr<spdlog::logger> file;
        // Warnings and errors, when shown (standard error by default); may be null.
        std::shared_ptr<spdlog::logger> warnings = nullptr;
    };

    explicit AppLogger(Destinations destinations);

    void log(LogLevel level, const std::string& message, const char* file, const char* function,
             int line, const std::optional<std::string>& context = std::nullopt);
    // Whether warnings and errors also go to the warnings destination; any thread.
    void showWarningsOnStandardError(bool shown);
    // An entry for the file alone: what a command already told its user some other way.
    void logToFile(LogLevel level, const std::string& message);
    void flush();

    // The file destination's default place: "korvane.log" in the caches folder.
    static std::filesystem::path defaultFilePath();

  private:
    Destinations destinations_;
    std::atomic<bool> showWarnings_{false};
};

// The one logger, created on first use from any thread.
AppLogger& appLogger();

// Seconds since 1 January 2001 (the reference of absolute times), now.
double absoluteTimeNow();
// Set once during launch; the reference of the debug timing lines.
extern std::atomic<double> appLaunchTime;

}  // namespace korvane

#define KLOG(level, message) \
    ::korvane::appLogger().log(level, message, __FILE__, __func__, __LINE__)
#define KLOG_CONTEXT(level, message, context) \
    ::korvane::appLogger().log(level, message, __FILE__, __func__, __LINE__, context)
#define KLOG_INFO(message) KLOG(::korvane::LogLevel::info, message)
#define KLOG_ERROR(message) KLOG(::korvane::LogLevel::error, message)
