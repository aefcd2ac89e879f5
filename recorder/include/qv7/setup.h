#pragma once
// What a host tells the recorder before using it. On a phone the library finds these itself;
// on Linux the host decides them.
//
//   qv7::RecorderHost host;
//   host.documentsFolder = "/home/me/.local/share/myapp";
//   host.version = "2.1"; host.build = "314"; host.bundleIdentifier = "org.example.scanner";
//   qv7::setUp(host);
//
// Call it once, before making recordings, on any thread; later calls replace the values for
// what is made afterwards.

#include <chrono>
#include <filesystem>
#include <string>

#include "qv7/export.h"

namespace qv7 {

// How the scan service reaches the partner scan service.
struct ScanServiceSettings {
    // The base address of every partner request: an https origin without a trailing slash.
    // A delegate's endpoint replaces it.
    std::string serverURL = "https://api.qubo-avatars.example";
    // A request fails once nothing has been sent or received for this long; a partner request
    // that fails this way is sent again, up to three more times.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // Plain http to a loopback host (a local stand-in); otherwise addresses must be https.
    bool allowInsecureLoopback = false;
};

struct RecorderHost {
    // The folder that stands for the host's Documents: recordings go to "QV7_Scans", their
    // archives to "QV7_Archives", the index to "QV7Cache" below it. Empty: the platform's
    // documents folder ($KORVANE_HOME or the XDG data folder).
    std::filesystem::path documentsFolder;
    // The host application's short version, build number and identifier, written to every
    // sequence's "version.json".
    std::string version;
    std::string build;
    std::string bundleIdentifier;
    // Read once, when QV7ScanService::shared() is first used.
    ScanServiceSettings scanService;
};

QV7_EXPORT void setUp(const RecorderHost& host);

}  // namespace qv7
