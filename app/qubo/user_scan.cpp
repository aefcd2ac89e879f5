/*
 * Turns a capture into its ZIP entries, writes them at the avatar's archive path, and derives the
 * app's paths for scan archives, downloaded models and the shipped default scan. store resolves
 * the path first. It then either copies the default scan, when the developer switch is set, or
 * encodes and zips the capture. Any failure comes back as the Result's error.
 */
#include "app/qubo/user_scan.h"

#include <chrono>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

namespace fs = std::filesystem;
namespace storage = platform::storage;
using platform::archive::ZipEntry;

namespace {

constexpr int kJPEGQuality = 50;  // compression quality 0.5

std::vector<unsigned char> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

std::optional<std::vector<ZipEntry>> UserScan::archiveFiles() const {
    std::vector<std::vector<unsigned char>> photos;
    // The order of this list fixes the indices used below: photos[0] is bodyFront and photos[4] is
    // faceProfileAlt. A single photo that fails to encode drops the whole archive.
    for (const auto* image : {&bodyFront, &bodyBack, &faceFront, &faceProfile, &faceProfileAlt}) {
        auto jpeg = image->encodeJPEG(kJPEGQuality);
        if (!jpeg) return std::nullopt;
        photos.push_back(std::move(*jpeg));
    }
    // Each entry reads the clock when it is built, so the seven time stamps may differ slightly.
    auto entry = [](std::string name, std::vector<unsigned char> data) {
        return ZipEntry{std::move(name), std::move(data), std::chrono::system_clock::now()};
    };
    // Both calibration entries use paramsName; the body/ and head/ prefixes keep them apart in the
    // archive.
    return std::vector<ZipEntry>{
        entry("body/" + bodyFrontName, std::move(photos[0])),
        entry("body/" + bodyBackName, std::move(photos[1])),
        entry("body/" + paramsName, bytesOf(bodyParams.encode())),
        entry("head/" + faceFrontName, std::move(photos[2])),
        entry("head/" + faceProfileName, std::move(photos[3])),
        entry("head/" + faceProfileNameAlt, std::move(photos[4])),
        entry("head/" + paramsName, bytesOf(faceParams.encode())),
    };
}

platform::Result<fs::path> UserScanStorer::store(const UserScan& scan,
                                                 const std::string& id) const {
    auto address = scanArchiveURL(id);
    // An unsafe id stops here, before any file is touched.
    if (!address) return address;
    if (storage::UserDefaults::standard().boolValue(debugEnableDefaultScanKey)) {
        // The developer's default scan stands in for the user's photos; the shipped file
        // is copied, never written over.
        auto resource = defaultScanResource();
        if (!storage::fileExists(resource))
            return platform::fail("Missing app resource: scanDefault.zip");
        if (auto copied = storage::copyReplacing(resource, *address); !copied)
            return platform::fail(copied.error());
        return address;
    }
    auto entries = scan.archiveFiles();
    if (!entries) return platform::fail("Cant create archives");
    if (auto written = platform::archive::writeZip(*address, *entries); !written) {
        return platform::fail(written.error());
    }
    return address;
}

platform::Result<fs::path> scanArchiveURL(const std::string& id) {
    // The id is checked before it becomes part of a path, and its failure is returned as this
    // call's error.
    if (auto safe = storage::checkSafePathSegment(id, "avatar id"); !safe)
        return platform::fail(safe.error());
    auto folder = documentsDirectory() / "scans";
    (void)storage::createFolders(folder);  // a failure shows when the archive is written
    return folder / (id + ".zip");
}

platform::Result<fs::path> downloadedAvatarURL(const std::string& name) {
    if (auto safe = storage::checkSafePathSegment(name, "partner avatar id"); !safe) {
        return platform::fail(safe.error());
    }
    // Unlike the scans folder, this folder is not created here.
    return documentsDirectory() / "avatars_downloaded_folder" / (name + ".fbx");
}

fs::path downloadedAvatarsFolder() {
    return storage::AppFolders::current().documents / "avatars_downloaded_folder";
}

fs::path defaultScanResource() {
    return storage::AppFolders::current().resources / "scanDefault.zip";
}

}  // namespace korvane
