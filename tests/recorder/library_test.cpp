// ctest-label: recorder
// The shared library as a host links it: its version symbols, the values it exports, and
// that it exports nothing but its public interface.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "qv7/errors.h"
#include "qv7/scan_recording.h"
#include "qv7/version.h"

namespace qv7 {
namespace {

// The exported version number and version text. The text is compared in full, and its length is
// checked too.
TEST(LibraryTest, VersionSymbols) {
    EXPECT_EQ(QV7RecorderVersionNumber, 1.0);
    const char* text = reinterpret_cast<const char*>(QV7RecorderVersionString);
    EXPECT_STREQ(text, "@(#)PROGRAM:QV7Recorder  PROJECT:QV7Recorder-1\n");
    // sizeof counts the literal's NUL, so the lengths match only if the exported text ends exactly
    // where the literal does.
    EXPECT_EQ(sizeof("@(#)PROGRAM:QV7Recorder  PROJECT:QV7Recorder-1\n"), std::strlen(text) + 1);
}

TEST(LibraryTest, ExportsOnlyItsPublicInterface) {
    // The loaded library's file, as the dynamic linker knows it.
    std::string library;
    // dl_iterate_phdr visits each loaded object. Returning 0 keeps the walk going, so the last
    // object whose path names the library wins.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libqv7recorder.so") != std::string::npos)
                *static_cast<std::string*>(found) = name;
            return 0;
        },
        &library);
    // An empty path means the library was not loaded as a shared object.
    ASSERT_FALSE(library.empty());

    // nm lists only the defined dynamic symbols, demangled. The path is single-quoted for the
    // shell.
    FILE* pipe = ::popen(("nm -D --defined-only -C '" + library + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
    // A nonzero status from pclose means nm failed or was not found.
    ASSERT_EQ(::pclose(pipe), 0);

    std::istringstream lines(output);
    std::string line;
    int symbols = 0;
    while (std::getline(lines, line)) {
        // "<address> <kind> <name>"
        const std::string name = line.substr(line.find(' ', line.find(' ') + 1) + 1);
        // Only the qv7 namespace, its type info and vtables, and the symbols starting with
        // QV7Recorder may be exported.
        const bool allowed = name.starts_with("qv7::") || name.starts_with("typeinfo for qv7::") ||
                             name.starts_with("typeinfo name for qv7::") ||
                             name.starts_with("vtable for qv7::") ||
                             name.starts_with("QV7Recorder");
        EXPECT_TRUE(allowed) << name;
        // The library's own sides of its public classes stay inside, and so does every member
        // that takes one.
        for (const char* inner : {"::Impl", "::Drawable", "detail::"})
            EXPECT_EQ(name.find(inner), std::string::npos) << name;
        ++symbols;
    }
    // More than ten symbols guards against an empty listing passing the per-line checks vacuously.
    EXPECT_GT(symbols, 10);
    EXPECT_NE(output.find("qv7::PixelBuffer::convert"), std::string::npos);
    // Nothing from the platform namespace may appear, not even inside a qv7 symbol's signature.
    EXPECT_EQ(output.find("platform::"), std::string::npos);
    EXPECT_NE(output.find("qv7::ScanRecorder::startRecord()"), std::string::npos);
    EXPECT_NE(output.find("qv7::QV7ScanService::shared()"), std::string::npos);
}

TEST(LibraryTest, SequenceTypesAndStatusesByRawValue) {
    // Known raw values map to the predefined types, and any other becomes a custom type with the
    // same raw value. A custom type named "body" is still not the predefined body.
    EXPECT_EQ(ScanSequenceType::fromRawValue("body"), ScanSequenceType::body());
    EXPECT_EQ(ScanSequenceType::fromRawValue("head"), ScanSequenceType::head());
    EXPECT_EQ(ScanSequenceType::fromRawValue("arm").rawValue(), "arm");
    EXPECT_NE(ScanSequenceType::custom("body"), ScanSequenceType::body());
    EXPECT_EQ(scanRecordingStatusFromRawValue("launched"), ScanRecordingStatus::launched);
    // An unknown status name gives no status.
    EXPECT_FALSE(scanRecordingStatusFromRawValue("done"));
}

// Errors equal each other only when both their kind and their carried values (status, context)
// match.
TEST(LibraryTest, ScanErrorsCompareByCaseAndValues) {
    EXPECT_EQ(ScanError(ScanError::Kind::etagMissing), ScanError::Kind::etagMissing);
    EXPECT_NE(ScanError(ScanError::Kind::uploadFailed), ScanError::Kind::runFailed);
    EXPECT_EQ(ScanError::serverError(404, "start"), ScanError::serverError(404, "start"));
    EXPECT_NE(ScanError::serverError(404, "start"), ScanError::serverError(500, "start"));
    EXPECT_NE(ScanError::couldntDecode("Scan"), ScanError::couldntDecode("Upload"));
}

}  // namespace
}  // namespace qv7
