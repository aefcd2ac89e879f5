#pragma once
// The app's shared logger: a console destination and a file destination, every entry to
// both. The console line ends with ", Context: " and the entry's context value; warnings
// and errors go to standard error, the other entries to standard output.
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
    };

    explicit AppLogger(Destinations destinations);

    void log(LogLevel level, const std::string& message, const char* file, const char* function,
             int line, const std::optional<std::string>& context = std::nullopt);
    // An entry for the file alone: what a command already told its user some other way.
    void logToFile(LogLevel level, const std::string& message);
    void flush();

    // The file destination's default place: "korvane.log" in the caches folder.
    static std::filesystem::path defaultFilePath();

  private:
    Destinations destinations_;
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
