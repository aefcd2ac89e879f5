/*
 * Maps each grid command to its icon, title key and optional back image. It also runs
 * InstagramManager's share flow: the save and the library search happen on the photo library
 * queue, and the link is opened on the main loop. Every step that fails ends the flow with its
 * outcome and reason through finish, which hands the completion to the main loop.
 */
#include "app/screens/video_sharing.h"

#include <system_error>

#include "platform/dispatch/main_loop.h"
#include "platform/system/address_opener.h"

namespace korvane {

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

// Percent-encodes everything but unreserved characters, so the text stays one query value.
std::string linkPercentEncoded(std::string_view text) {
    // Example: a space (0x20) gives '%', hex[2], hex[0], so "a b.mp4" becomes "a%20b.mp4".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 15]);
        }
    }
    return encoded;
}

}  // namespace

CommandLook commandLook(Command command) {
    switch (command) {
        case Command::shareVideo:
            return {"picShareVideo", "shareButtonLabel", std::nullopt};
        case Command::instagramColor:
            return {"picInstagram", "shareInstagramTitle", "picInstagramBack"};
    }
    // Reached only for a value outside the enum; it gets the share video look.
    return {"picShareVideo", "shareButtonLabel", std::nullopt};
}

int commandTitleLines(std::string_view title) {
    // Only a space counts: "Share video" gives 2, "Instagram" gives 1.
    return title.find(' ') != std::string_view::npos ? 2 : 1;
}

InstagramManager::InstagramManager(platform::media::PhotoLibrary library,
                                   std::shared_ptr<platform::system::AddressOpener> opener)
    : library_(std::move(library)), opener_(std::move(opener)) {}

std::optional<fs::path> InstagramManager::newestVideo(
    const platform::media::PhotoLibrary& library) {
    std::optional<fs::path> newest;
    fs::file_time_type newestTime;
    for (const auto& video : library.videos()) {
        std::error_code error;
        auto time = fs::last_write_time(video, error);
        // Videos whose time cannot be read are skipped; if every one fails, none is returned.
        if (error) continue;
        // The strict comparison keeps the first video found when two times are equal.
        if (!newest || time > newestTime) {
            newest = video;
            newestTime = time;
        }
    }
    return newest;
}

void InstagramManager::shareVideo(const fs::path& movie,
                                  std::function<void(const Result&)> completion) {
    // Even a call already on the main loop is posted, and nothing is posted without a completion.
    auto finish = [completion](Result result) {
        if (completion) dispatch::main().async([completion, result] { completion(result); });
    };
    // The task captures the library, the opener and the movie, but not this.
    photoLibraryQueue()->async([library = library_, opener = opener_, movie, finish] {
        auto saved = library.saveVideo(movie, kSavedVideoTitle);
        if (!saved) {
            finish({Outcome::saveFailed, true, saved.error().describe()});
            return;
        }
        // The link names the newest video in the library, looked up after the save.
        auto newest = newestVideo(library);
        if (!newest) {
            finish({Outcome::noVideo, true, "the library holds no video"});
            return;
        }
        const std::string link =
            std::string(libraryLinkPrefix) + linkPercentEncoded(newest->filename().string());
        // The opener is only used on the main loop.
        dispatch::main().async([opener, link, finish] {
            if (!opener) {
                finish({Outcome::cannotOpen, true, "no opener"});
                return;
            }
            auto opened = opener->open(link);
            if (!opened) {
                finish({Outcome::cannotOpen, true, opened.error().describe()});
                return;
            }
            finish({Outcome::opened, false, std::nullopt});
        });
    });
}

}  // namespace korvane
