#pragma once
// How often the app has logged an analytics event so far: its events file in the current
// home's data folder, counted by name (0 when there is no file yet).

#include <string>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane::test {

inline size_t analyticsEventCount(const std::string& event) {
    auto text = platform::storage::readText(platform::storage::AppFolders::current().data /
                                            "analytics" / "analytics.jsonl");
    if (!text) return 0;
    size_t count = 0;
    for (size_t at = 0; (at = text->find("\"" + event + "\"", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

}  // namespace korvane::test
