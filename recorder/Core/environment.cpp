#include "recorder/Core/environment.h"

#include <mutex>

#include "platform/storage/app_folders.h"
#include "qv7/version.h"

extern "C" {
const double QV7RecorderVersionNumber = 1.0;
const unsigned char QV7RecorderVersionString[] = "@(#)PROGRAM:QV7Recorder  PROJECT:QV7Recorder-1\n";
}

namespace qv7 {

namespace {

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

RecorderHost currentHost() {
    std::lock_guard lock(hostMutex());
    return storedHost();
}

std::filesystem::path documentsFolder() {
    auto host = currentHost();
    if (!host.documentsFolder.empty()) return host.documentsFolder;
    return platform::storage::AppFolders::resolve().documents;
}

const std::string& libraryVersion() {
    static const std::string version = "1.0";
    return version;
}

}  // namespace qv7
