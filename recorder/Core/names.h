#pragma once
// Checks on names that become folders: recording ids and sequence names come from the host
// or from the index file, and a folder made from them is later emptied or deleted.

#include <string>
#include <string_view>

namespace qv7 {

// The textual form of a UUID: 36 characters, hexadecimal digits in groups of 8-4-4-4-12
// joined by hyphens (either letter case).
bool isRecordingID(std::string_view text);
// A new recording id: a random UUID in upper case.
std::string makeRecordingID();

}  // namespace qv7
