/*
 * Keeps the host's settings in one process-wide value guarded by a mutex and answers where
 * recordings live. The documents folder is the host's own, otherwise the XDG data folder or one
 * under the home folder, and the process aborts when no absolute home can be found.
 */
#include "recorder/Core/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include "qv7/version.h"

extern "C" {
const double QV7RecorderVersionNumber = 1.0;
const unsigned char QV7RecorderVersionString[] = "@(#)PROGRAM:QV7Recorder  PROJECT:QV7Recorder-1\n";
}

namespace qv7 {

namespace {

// Function-local statics are created on first use, so `setUp` and `currentHost` work even before
// other static initialisation.
std::mutex& hostMutex() {
    static std::mutex mutex;
    return mutex;
}

RecorderHost& storedHost() {
    static RecorderHost host;
    return host;
}

}  // namespace

void setUp(const RecorderHost& host) {
    std::lock_guard lock(hostMutex());
    storedHost() = host;
}

// Returns a copy so callers never hold a reference into the shared value after the lock is
// released.
RecorderHost currentHost() {
    std::lock_guard lock(hostMutex());
    return storedHost();
}

std::filesystem::path documentsFolder() {
    auto host = currentHost();
    if (!host.documentsFolder.empty()) return host.documentsFolder;
    // The library's own data folder, never its host's: $XDG_DATA_HOME/qv7recorder, else
    // ~/.local/share/qv7recorder.
    namespace fs = std::filesystem;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative `XDG_DATA_HOME` is ignored, as is a relative `HOME`, and the search falls through
    // to the password database.
    if (data && fs::path(data).is_absolute()) return fs::path(data) / "qv7recorder";
    fs::path home;
    if (const char* value = std::getenv("HOME"); value && fs::path(value).is_absolute()) {
        home = value;
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    }
    if (home.empty() || !home.is_absolute()) {
        std::fprintf(stderr, "Couldn't get documents directory %s:%d\n", __FILE__, __LINE__);
        std::abort();
    }
    return home / ".local" / "share" / "qv7recorder";
}

const std::string& libraryVersion() {
    static const std::string version = "1.0";
    return version;
}

}  // namespace qv7
