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

#include <filesystem>
#include <string>

#include "qv7/export.h"

namespace qv7 {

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
};

QV7_EXPORT void setUp(const RecorderHost& host);

}  // namespace qv7
