#pragma once
// The recorder's view of its host: the folder that stands for Documents, the host's version
// texts and the library's own version. Set by qv7::setUp; read on any thread.

#include <filesystem>
#include <string>

#include "qv7/setup.h"

namespace qv7 {

// The host's values, or the defaults when it never called setUp.
RecorderHost currentHost();
// The documents folder: the host's, else the library's own data folder
// ($XDG_DATA_HOME/qv7recorder, or ~/.local/share/qv7recorder). Without a home folder the
// process stops ("Couldn't get documents directory").
std::filesystem::path documentsFolder();
// The library's short version, written as the "version" of the camera parameters.
const std::string& libraryVersion();

}  // namespace qv7
