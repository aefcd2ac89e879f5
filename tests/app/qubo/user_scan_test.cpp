// ctest-label: partner
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/qubo/user_scan.h"
#include "platform/image/image.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_contents.h"

using namespace korvane;
using korvane::test::TempHome;
namespace storage = platform::storage;

namespace {

// A scan archive's seven entries, in their order.
const std::vector<std::string> kScanArchiveNames{
    "body/00001.jpg", "body/00002.jpg", "body/camera_parameters.json", "head/00001.jpg",
    "head/00002.jpg", "head/00003.jpg", "head/camera_parameters.json"};

// Collects the entry names in archive order, to compare against the expected list.
std::vector<std::string> entryNames(const std::vector<korvane::test::ZipContent>& contents) {
    std::vector<std::string> names;
    for (const auto& entry : contents) names.push_back(entry.name);
    return names;
}

// An 8 × 8 RGBA image is 256 bytes, all set to one shade, so each photo differs by its value. The
// dereference relies on fromPixels succeeding for this layout.
platform::image::Image photo(uint8_t shade) {
    std::vector<uint8_t> pixels(8 * 8 * 4, shade);
    return *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 8, 8, pixels,
                                               platform::image::ColorSpace::deviceRGB);
}

UserScan fullScan() {
    CameraParameters body;
    body.rgbIntrinsicMatrix = "simd_float3x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])";
    body.cameraType = CameraParameters::CameraType::rgbBack;
    CameraParameters face;
    face.pixelSize = "0.001";
    face.cameraType = CameraParameters::CameraType::trueDepth;
    // Positional order: two body photos, the body calibration, three head photos, the face
    // calibration, then the five photo file names and the calibration file name.
    return UserScan{photo(10),
                    photo(20),
                    body,
                    photo(30),
                    photo(40),
                    photo(50),
                    face,
                    "00001.jpg",
                    "00002.jpg",
                    "00001.jpg",
                    "00002.jpg",
                    "00003.jpg",
                    "camera_parameters.json"};
}

}  // namespace

TEST(ScanArchive, HoldsTheSevenEntriesInOrderWithBodyAndHeadCalibration) {
    TempHome home;
    UserScanStorer storer(Filer(Filer::Directory::caches));
    auto stored = storer.store(fullScan(), "4F1E9C2A-0000-4000-8000-000000000001");
    ASSERT_TRUE(stored.ok()) << stored.error().describe();
    // The archive goes to the documents scans folder, named by the id with .zip, not to the caches
    // folder the Filer was built with.
    EXPECT_EQ(*stored, documentsDirectory() / "scans" / "4F1E9C2A-0000-4000-8000-000000000001.zip");
    auto contents = korvane::test::readZipContents(*stored);
    ASSERT_TRUE(contents.has_value());
    const std::vector<std::string> names = entryNames(*contents);
    EXPECT_EQ(names, kScanArchiveNames);
    // Entries 0, 1, 3, 4 and 5 are the photos; 2 and 6 are the calibrations. The first three bytes
    // are the JPEG start marker, and each photo must also decode.
    for (int i : {0, 1, 3, 4, 5}) {
        EXPECT_EQ((*contents)[i].data.substr(0, 3), "\xFF\xD8\xFF") << names[i];  // JPEG
        EXPECT_TRUE(
            platform::image::Image::decode({(*contents)[i].data.begin(), (*contents)[i].data.end()})
                .has_value());
    }
    auto bodyParams = nlohmann::json::parse((*contents)[2].data);
    auto headParams = nlohmann::json::parse((*contents)[6].data);
    EXPECT_EQ(bodyParams["cameraType"], "rgbBack");
    EXPECT_EQ(headParams["cameraType"], "trueDepth");
    EXPECT_EQ(headParams["pixelSize"], "0.001");
    for (const auto& params : {bodyParams, headParams}) {
        // Each calibration JSON has 10 keys, all strings, including those left unset in fullScan.
        EXPECT_EQ(params.size(), 10u);
        for (const auto& [key, value] : params.items()) EXPECT_TRUE(value.is_string()) << key;
    }
}

TEST(ScanArchive, AddressesAreSafeAndTheScansFolderIsMade) {
    TempHome home;
    // Building the address also creates the scans folder. Empty ids, .., and ids with a slash are
    // refused for both scan and avatar addresses.
    auto address = scanArchiveURL("ABC");
    ASSERT_TRUE(address.ok());
    EXPECT_EQ(*address, documentsDirectory() / "scans" / "ABC.zip");
    EXPECT_TRUE(storage::folderExists(documentsDirectory() / "scans"));
    EXPECT_EQ(*downloadedAvatarURL("av-1"),
              documentsDirectory() / "avatars_downloaded_folder" / "av-1.fbx");
    for (const std::string id : {"", "..", "a/b", "../x"}) {
        EXPECT_FALSE(scanArchiveURL(id).ok()) << id;
        EXPECT_FALSE(downloadedAvatarURL(id).ok()) << id;
    }
}

TEST(ScanArchive, FailuresReachTheCallerAndWriteNothing) {
    TempHome home;
    UserScanStorer storer(Filer(Filer::Directory::caches));
    UserScan noPhoto = fullScan();
    // A default Image has no JPEG representation, so store fails with this message and leaves no
    // zip behind.
    noPhoto.faceProfile = platform::image::Image();  // no JPEG representation
    auto failed = storer.store(noPhoto, "ID1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Cant create archives");
    EXPECT_FALSE(storage::fileExists(documentsDirectory() / "scans" / "ID1.zip"));

    // The scans folder cannot be written: the library's error comes back.
    ASSERT_TRUE(storage::removeItem(documentsDirectory() / "scans").ok());
    // Replacing the scans folder with a plain file makes writing the archive fail. The library's
    // error reaches the caller.
    ASSERT_TRUE(
        storage::writeAtomically(documentsDirectory() / "scans", std::string("a file")).ok());
    EXPECT_FALSE(storer.store(fullScan(), "ID2").ok());
}

TEST(ScanArchive, TheDeveloperDefaultScanIsCopiedNeverWrittenOver) {
    TempHome home;
    // A resources folder of our own, with the default scan in it.
    auto resources = home.root() / "resources";
    ASSERT_TRUE(storage::createFolders(resources).ok());
    ASSERT_TRUE(storage::copyReplacing(storage::AppFolders::current().resources / "settings.json",
                                       resources / "settings.json")
                    .ok());
    ASSERT_TRUE(
        storage::writeAtomically(resources / "scanDefault.zip", std::string("default-scan")).ok());
    ::setenv("KORVANE_RESOURCES", resources.c_str(), 1);
    storage::AppFolders::reset();
    ASSERT_TRUE(storage::UserDefaults::standard()
                    .set(UserScanStorer::debugEnableDefaultScanKey, true)
                    .ok());

    UserScanStorer storer(Filer(Filer::Directory::caches));
    auto first = storer.store(fullScan(), "A");
    auto second = storer.store(fullScan(), "B");
    ::unsetenv("KORVANE_RESOURCES");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*storage::readText(*first), "default-scan");
    EXPECT_EQ(*storage::readText(*second), "default-scan");
    // Each id gets its own copy of the default scan. Removing one copy, as a finished creation
    // does, leaves the resource file unchanged.
    EXPECT_NE(*first, *second);
    ASSERT_TRUE(storage::removeItem(*first).ok());  // what a finished creation does
    EXPECT_EQ(*storage::readText(resources / "scanDefault.zip"), "default-scan");
}

// The shipped default scan is a scan archive like a capture's: the seven entries in order,
// five photos of 720 x 1280 and two calibrations the app reads back.
TEST(ScanArchive, TheShippedDefaultScanIsAWholeScanArchive) {
    TempHome home;
    ASSERT_TRUE(storage::UserDefaults::standard()
                    .set(UserScanStorer::debugEnableDefaultScanKey, true)
                    .ok());
    // This test uses the app's own resources, so the shipped default scan is the one stored.
    UserScanStorer storer(Filer(Filer::Directory::caches));
    auto stored = storer.store(fullScan(), "D1");
    ASSERT_TRUE(stored.ok()) << stored.error().describe();
    auto contents = korvane::test::readZipContents(*stored);
    ASSERT_TRUE(contents.has_value());
    const std::vector<std::string> names = entryNames(*contents);
    EXPECT_EQ(names, kScanArchiveNames);
    ASSERT_EQ(contents->size(), 7u);
    for (int i : {0, 1, 3, 4, 5}) {
        auto photo = platform::image::Image::decode(
            {(*contents)[i].data.begin(), (*contents)[i].data.end()});
        ASSERT_TRUE(photo.has_value()) << names[i];
        EXPECT_EQ(photo->width(), 720) << names[i];
        EXPECT_EQ(photo->height(), 1280) << names[i];
    }
    for (int i : {2, 6}) {
        // Each calibration must decode back into CameraParameters with a non-empty intrinsic
        // matrix.
        auto params = CameraParameters::decode(std::string_view((*contents)[i].data));
        ASSERT_TRUE(params.ok()) << names[i] << ": " << params.error().describe();
        EXPECT_FALSE(params->rgbIntrinsicMatrix.empty()) << names[i];
    }
}
