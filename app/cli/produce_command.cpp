#include "app/cli/produce_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/cli/terminal_progress.h"
#include "app/core/logger.h"
#include "app/core/shell/app_startup.h"
#include "app/dance/data_store.h"
#include "app/dance/record_settings.h"
#include "app/dance/tabs_query.h"
#include "app/dance/video_generation_model.h"
#include "app/qubo/user_scan.h"
#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/movie_check.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/disk_space.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"
#include "platform/system/application.h"

namespace korvane {

namespace fs = std::filesystem;
namespace dispatch = platform::dispatch;
using platform::fail;
using platform::Result;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStoppedDomain = "korvane.produce.stopped";
// How long a cancelled production may take to wind down before the command ends anyway.
constexpr auto kWindDownLimit = 60s;

bool stopped(const StopRequest* stop) {
    return stop && stop->signal() != 0;
}

platform::Error stoppedError(const StopRequest* stop) {
    return platform::Error(kStoppedDomain, stop ? stop->signal() : 0, "stopped");
}

// Runs the main loop until `done`, a stop request or the time-out; true when done.
bool runMainUntil(const std::function<bool()>& done, dispatch::Duration timeout,
                  const StopRequest* stop = nullptr) {
    dispatch::main().runUntil([&] { return done() || stopped(stop); }, timeout);
    return !stopped(stop) && done();
}

// The folders where a production stages files under private names, each with the prefix
// its staged names have there (in the user's own folder, only the copies of the output).
std::vector<std::pair<fs::path, std::string>> stagingFolders(
    const std::optional<fs::path>& output) {
    const auto& folders = platform::storage::AppFolders::current();
    std::vector<std::pair<fs::path, std::string>> staging = {{folders.caches / "records", ""},
                                                             {folders.caches / "unzipped", ""},
                                                             {folders.videos, ""},
                                                             {downloadedAvatarsFolder(), ""}};
    if (output)
        staging.emplace_back(output->parent_path(), "." + output->filename().string() + ".");
    return staging;
}

// What makes `path` too long for the system: a name in it longer than NAME_MAX, else the
// whole path when it is longer than PATH_MAX, else its file name (the copy written beside it
// takes a longer name still).
std::string tooLongPart(const fs::path& path) {
    auto named = [](const fs::path& part) {
        return "the name \"" + part.string() + "\" (" + std::to_string(part.native().size()) +
               " bytes)";
    };
    for (const auto& part : path) {
        if (part.native().size() > NAME_MAX) return named(part);
    }
    if (path.native().size() >= PATH_MAX)
        return "the path " + path.string() + " (" + std::to_string(path.native().size()) +
               " bytes)";
    return named(path.filename());
}

// Why saving to `output` failed, for the person who named it: a name too long (the copy
// made beside it takes a longer name still), a full disk, or the failure as it is.
std::string savingFailure(const platform::Error& error, const fs::path& output) {
    if ((error.domain == "file" && error.code == ENAMETOOLONG) ||
        error.message.find(std::strerror(ENAMETOOLONG)) != std::string::npos) {
        return tooLongPart(output) + " is too long.";
    }
    return platform::storage::explainWriteFailure(error, output.parent_path()).describe();
}

// A FILE that can be made: if it exists it is a regular file (never a link, a folder or a
// device), and its nearest existing folder lets us add files. Changes nothing.
platform::Status checkOutput(const fs::path& output) {
    std::error_code ec;
    const auto status = fs::symlink_status(output, ec);
    if (ec == std::errc::filename_too_long)
        return fail("Cannot save the video: " + tooLongPart(output) + " is too long.");
    // Nothing there (or a parent that is a file, said below) is fine; any other failure to
    // look is the cause.
    if (ec && status.type() != fs::file_type::not_found)
        return fail("Cannot save the video: " + output.string() + ": " + ec.message() + ".");
    if (status.type() == fs::file_type::symlink)
        return fail("Cannot save the video: " + output.string() +
                    " is a link, and korvane never replaces one.");
    if (status.type() == fs::file_type::directory)
        return fail("Cannot save the video: " + output.string() + " is a folder.");
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
        return fail("Cannot save the video: " + output.string() +
                    " exists and is not a regular file.");
    fs::path folder = output.parent_path();
    while (!fs::exists(folder, ec) && folder != folder.parent_path()) folder = folder.parent_path();
    if (!fs::is_directory(folder, ec))
        return fail("Cannot save the video: " + folder.string() + " is not a folder.");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return fail("Cannot save the video: " + folder.string() + ": " + std::strerror(errno) +
                    ".");
    return {};
}

// Makes the output's folder and a file in it, then drops the file, so that a FILE that cannot
// be made fails before anything is rendered, also where the permissions let it seem possible
// (a folder below /proc, for root). The folders it made, deepest first, go in `made`, for a
// run that saves nothing to take away again.
platform::Status prepareOutputFolder(const fs::path& output, std::vector<fs::path>& made) {
    const fs::path folder = output.parent_path();
    std::error_code ec;
    for (fs::path missing = folder; !fs::exists(missing, ec) && missing != missing.parent_path();
         missing = missing.parent_path()) {
        made.push_back(missing);
    }
    if (auto created = platform::storage::createFolders(folder); !created)
        return fail("Cannot save the video: " + savingFailure(created.error(), output));
    // A private file of this run beside the output, removed again at once.
    if (auto probe = platform::storage::StagedFile::create(output); !probe) {
        return fail("Cannot save the video: " + savingFailure(probe.error(), output));
    }
    return {};
}

// Takes away the (empty) folders a run that saved nothing made for its output.
void removeMadeFolders(const std::vector<fs::path>& made) {
    std::error_code ignored;
    for (const auto& folder : made) fs::remove(folder, ignored);  // only when empty
}

// Files that runs which ended without cleaning up (killed, out of power) left.
void removeStaleFiles(const std::optional<fs::path>& output) {
    for (const auto& [folder, prefix] : stagingFolders(output)) {
        auto removed = platform::storage::removeStaleStagedFiles(folder, prefix);
        if (!removed) {
            KLOG_ERROR("Cannot clear unfinished files in " + folder.string() + ": " +
                       removed.error().describe());
        } else if (*removed > 0) {
            KLOG_INFO("Removed " + std::to_string(*removed) +
                      " unfinished file(s) of earlier runs in " + folder.string());
        }
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// The dance of that id among the catalogue's documents, or the first one.
Result<DanceModel> chooseDance(const std::vector<DanceDocument>& documents,
                               const std::optional<std::string>& id) {
    if (documents.empty()) return fail("The dance catalogue has no dances.");
    const DanceDocument* chosen = &documents.front();
    if (id) {
        chosen = nullptr;
        std::vector<std::string> known;
        for (const auto& document : documents) {
            if (document.id == *id) chosen = &document;
            known.push_back(document.id);
        }
        if (!chosen)
            return fail("Unknown dance \"" + *id + "\" (the catalogue has: " + joined(known) +
                        ").");
    }
    return DanceModel::initFromServer(*chosen);
}

// The catalogue's dance of that id, or its first one.
Result<DanceModel> findDance(const std::optional<std::string>& id, const ProduceServices& services,
                             const StopRequest* stop) {
    auto query = services.makeCatalogue();
    query->startListening();
    auto documents = [&] {
        std::vector<DanceDocument> all;
        for (const auto& [tab, dances] : query->collections.get()) {
            all.insert(all.end(), dances.begin(), dances.end());
        }
        return all;
    };
    // A tab lists nothing until its first answer, so the wait is for every tab to list a
    // dance (or the named one to show up); a tab that stays empty only costs the time-out.
    runMainUntil(
        [&] {
            if (id) {
                auto all = documents();
                if (std::any_of(all.begin(), all.end(), [&](const auto& d) { return d.id == *id; }))
                    return true;
            }
            if (query->catalogueFailure()) return true;  // nothing more will come
            const auto& tabs = query->tabItems();
            return !tabs.empty() && std::all_of(tabs.begin(), tabs.end(), [&](const Tab& tab) {
                auto found = query->dictionary().find(tab);
                return found != query->dictionary().end() && !found->second.empty();
            });
        },
        10s, stop);
    if (stopped(stop)) return fail(stoppedError(stop));
    if (auto failure = query->catalogueFailure())
        return fail("The dance catalogue cannot be read. " + failure->message + ".");
    return chooseDance(documents(), id);
}

// The available avatar of that id, or the preset avatar.
Result<AvatarModel> findAvatar(const std::optional<std::string>& id,
                               const ProduceServices& services, const StopRequest* stop) {
    const auto& available = services.avatarAvailableModels;
    available->startListen();
    runMainUntil([&] { return !available->items().empty(); }, 10s, stop);
    if (stopped(stop)) return fail(stoppedError(stop));
    dispatch::main().drain();  // the store's records follow its first, empty list at once
    const std::string wanted = id.value_or(services.defaultAvatarId);
    std::vector<std::string> known;
    for (const auto& avatar : available->items()) {
        if (avatar.identifier == wanted) return avatar;
        known.push_back(avatar.identifier);
    }
    return fail("Unknown avatar \"" + wanted + "\" (available: " + joined(known) + ").");
}

// Selects the avatar and has its scene node loaded, as the preview screen does.
Result<std::shared_ptr<VirtualObject>> loadAvatar(const AvatarModel& avatar,
                                                  const ProduceServices& services,
                                                  const StopRequest* stop) {
    const auto& selected = services.selectedAvatarModelManager;
    selected->startListen();
    dispatch::main().drain();  // the remembered selection arrives first, not after ours
    selected->select(avatar);
    auto nodeOfAvatar = [&] {
        auto node = selected->virtualObject();
        return node && node->modelURL() == avatar.bodyURL ? node : nullptr;
    };
    runMainUntil([&] { return nodeOfAvatar() != nullptr; }, 10s, stop);
    if (stopped(stop)) return fail(stoppedError(stop));
    selected->loadVirtualObject();
    // The load runs in a later turn of the main loop; this runs after it.
    auto attempted = std::make_shared<bool>(false);
    dispatch::main().async([attempted] { *attempted = true; });
    runMainUntil([&] { return *attempted; }, 300s, stop);
    if (stopped(stop)) return fail(stoppedError(stop));
    auto node = nodeOfAvatar();
    if (!node || node->info().loadingStatus != VirtualObject::LoadingType::loaded) {
        return fail("Cannot read the model of avatar \"" + avatar.identifier + "\" (" +
                    avatar.bodyURL.string() + ").");
    }
    return node;
}

// The dance's files, as the preview's dance store prepares them.
Result<ParsedDanceModel> prepareDance(const DanceModel& dance, const StopRequest* stop) {
    auto store = DataStore::make();
    auto outcome = std::make_shared<std::optional<std::optional<ParsedDanceModel>>>();
    store->load(dance,
                [outcome](const std::optional<ParsedDanceModel>& parsed) { *outcome = parsed; });
    if (!runMainUntil([&] { return outcome->has_value(); }, 600s, stop)) {
        store->cancelAll();
        if (stopped(stop)) return fail(stoppedError(stop));
        return fail("Preparing the dance \"" + dance.name + "\" took too long.");
    }
    if (!**outcome) {
        const auto cause = store->failure(dance);
        return fail("Cannot prepare the dance \"" + dance.name +
                    "\": its files could not be had (" +
                    (cause ? cause->describe() : std::string("no cause was given")) + ").");
    }
    return ***outcome;
}

// The production, once it has finished well; its movie is handed on through ownMovie().
Result<std::shared_ptr<VideoGenerationModel>> runProduction(const PreparedScene& scene,
                                                            TerminalProgress& progress,
                                                            std::ostream& messages,
                                                            const StopRequest* stop) {
    auto model = VideoGenerationModel::make({scene});
    platform::CancellableSet subscriptions;
    subscriptions.insert(model->currentProgress.publisher()
                             .receiveOn(dispatch::mainQueue())
                             .sink([&progress](const double& value) { progress.show(value); }));
    // Another production in this home (a window app, another command) has the movie files.
    subscriptions.insert(model->waitingForRecords.publisher()
                             .receiveOn(dispatch::mainQueue())
                             .sink([&messages, told = false](const bool& waiting) mutable {
                                 if (!waiting || told) return;
                                 told = true;
                                 messages << "Waiting for another production in this home to "
                                             "finish..."
                                          << std::endl;
                             }));
    model->start();
    runMainUntil([&] { return model->isFinished.get(); }, std::chrono::hours(24), stop);
    if (!model->isFinished.get()) {
        model->cancel();
        // The steps notice the cancellation at their next frame and remove their files.
        dispatch::main().runUntil([&] { return model->operationQueue().operationCount() == 0; },
                                  kWindDownLimit);
        if (stopped(stop)) return fail(stoppedError(stop));
        return fail("The video production did not end.");
    }
    if (auto error = model->error.get()) {
        auto output = RecordSettings::video().outputURL();
        const auto folder = output ? output->parent_path() : fs::path();
        return fail("The video production failed: " +
                    platform::storage::explainWriteFailure(*error, folder).describe());
    }
    progress.show(1.0);
    return model;
}

// The movie plays to its end with its picture and its sound: its picture's frame count.
Result<int64_t> wholeVideoFrames(const fs::path& movie) {
    auto checked = platform::media::checkMovie(movie);
    if (!checked) return fail("The video cannot be played: " + checked.error().message);
    const auto* picture = checked->firstTrack(platform::media::MediaType::video);
    if (!picture || !checked->firstTrack(platform::media::MediaType::audio))
        return fail("The video lacks its picture or its sound.");
    return picture->packets;
}

platform::Status checkVideo(const fs::path& movie) {
    auto frames = wholeVideoFrames(movie);
    if (!frames) return fail(frames.error());
    return {};
}

// The production's own movie: the file at the "video" name may be another production's as
// soon as this one has ended.
Result<fs::path> ownMovie(const VideoGenerationModel& production) {
    auto movie = production.ownMovie();
    if (!movie) return fail("Cannot save the video: " + movie.error().message);
    return movie;
}

// Copies the movie to `output` through a private file in the same folder, so the name
// holds the whole video or nothing of it. The copy is read to its end before it takes the
// name; a link or anything but a regular file at the name is never replaced.
Result<fs::path> copyInto(const VideoGenerationModel& production, const fs::path& output) {
    if (auto usable = checkOutput(output); !usable) return fail(usable.error());
    auto movie = ownMovie(production);
    if (!movie) return fail(movie.error());
    if (auto created = platform::storage::createFolders(output.parent_path()); !created)
        return fail("Cannot save the video: " + savingFailure(created.error(), output));
    auto staged = platform::storage::StagedFile::create(output);
    if (!staged) return fail("Cannot save the video: " + savingFailure(staged.error(), output));
    platform::Status saved = staged->copyFrom(*movie);
    if (saved) saved = checkProducedVideo(staged->path(), *movie);
    if (saved) saved = checkOutput(output);  // nothing took the name in the meantime
    if (saved) saved = staged->commitReplacing();
    if (!saved) return fail("Cannot save the video: " + savingFailure(saved.error(), output));
    return output;
}

Result<fs::path> saveVideo(const VideoGenerationModel& production, const ProduceOptions& options,
                           const DanceModel& dance) {
    if (options.output) return copyInto(production, *options.output);
    auto movie = ownMovie(production);
    if (!movie) return fail(movie.error());
    if (auto whole = checkVideo(*movie); !whole) return fail(whole.error());
    auto library = platform::media::PhotoLibrary::standard();
    auto saved =
        library.saveVideo(*movie, dance.titleLabel.empty() ? dance.name : dance.titleLabel);
    if (!saved) {
        return fail(
            "Cannot save the video: " +
            platform::storage::explainWriteFailure(saved.error(), library.folder()).describe());
    }
    return saved;
}

// Closes the app however the production ends.
class RunningApp {
  public:
    RunningApp() : app_(HeadlessApp::start()) { app_.settle(); }
    ~RunningApp() { app_.close(); }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

  private:
    HeadlessApp app_;
};

}  // namespace

platform::Status checkProducedVideo(const fs::path& movie, const fs::path& recording) {
    auto pictures = wholeVideoFrames(movie);
    if (!pictures) return fail(pictures.error());
    auto recorded = platform::media::checkMovie(recording);
    const auto* frames =
        recorded ? recorded->firstTrack(platform::media::MediaType::video) : nullptr;
    if (!frames || frames->packets != *pictures) {
        return fail("The video is not this production's: it has " + std::to_string(*pictures) +
                    " frames where " +
                    (frames ? std::to_string(frames->packets) : std::string("none")) +
                    " were recorded.");
    }
    return {};
}

Result<ProduceOptions> parseProduceOptions(const std::vector<std::string>& arguments) {
    ProduceOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--dance" && option != "--avatar" && option != "--output") {
            return fail("unknown option \"" + option + "\"");
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
            arguments[i + 1].rfind("--", 0) == 0) {
            return fail(option + " needs a value");
        }
        const std::string& value = arguments[++i];
        if (option == "--dance") {
            options.danceId = value;
        } else if (option == "--avatar") {
            options.avatarId = value;
        } else {
            std::error_code error;
            options.output = fs::absolute(value, error);
            if (error) return fail("unusable output path \"" + value + "\"");
        }
    }
    return options;
}

Result<fs::path> produceVideo(const ProduceOptions& options, TerminalProgress& progress,
                              std::ostream& messages, const StopRequest* stop) {
    // A FILE that cannot be made is found before minutes of rendering, not after.
    std::vector<fs::path> madeFolders;
    if (options.output) {
        auto usable = checkOutput(*options.output);
        if (usable) usable = prepareOutputFolder(*options.output, madeFolders);
        if (!usable) {
            removeMadeFolders(madeFolders);
            return fail(usable.error());
        }
    }
    std::optional<platform::StageTimings::Scope> starting(std::in_place, "start-up");
    RunningApp app;
    starting.reset();
    removeStaleFiles(options.output);
    const auto services = fromRegistry<ProduceServices>();

    auto produced = [&]() -> Result<fs::path> {
        std::optional<platform::StageTimings::Scope> loading(std::in_place, "load");
        auto dance = findDance(options.danceId, services, stop);
        if (!dance) return fail(dance.error());
        auto avatar = findAvatar(options.avatarId, services, stop);
        if (!avatar) return fail(avatar.error());
        auto node = loadAvatar(*avatar, services, stop);
        if (!node) return fail(node.error());
        auto parsed = prepareDance(*dance, stop);
        if (!parsed) return fail(parsed.error());

        loading.reset();
        // The production renders its own copy, as the preview hands one over.
        std::optional<platform::StageTimings::Scope> producing(std::in_place, "production");
        auto production = runProduction({*parsed, PreparedScene::productionCopy(**node)}, progress,
                                        messages, stop);
        producing.reset();
        if (!production) return fail(production.error());
        if (stopped(stop)) return fail(stoppedError(stop));
        platform::StageTimings::Scope saving("save");
        return saveVideo(**production, options, *dance);
    }();
    if (stopped(stop) && !produced) {
        // What this run staged goes with it.
        for (const auto& [folder, prefix] : stagingFolders(options.output))
            (void)platform::storage::removeOwnStagedFiles(folder, prefix);
    }
    if (!produced) removeMadeFolders(madeFolders);
    return produced;
}

int runProduceCommand(const std::vector<std::string>& arguments, std::ostream& result,
                      std::ostream& messages, bool messagesAreATerminal, const StopRequest* stop) {
    auto options = parseProduceOptions(arguments);
    if (!options) {
        messages << "korvane produce: " << options.error().message << "\n"
                 << kProduceUsage << std::endl;
        return 2;
    }
    TerminalProgress progress(messages, messagesAreATerminal);
    auto saved = produceVideo(*options, progress, messages, stop);
    progress.end();
    if (!saved && saved.error().domain == kStoppedDomain) {
        const int signal = saved.error().code;
        const std::string message = std::string("korvane produce: stopped by ") +
                                    (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                    "; nothing was saved.";
        messages << message << std::endl;
        appLogger().logToFile(LogLevel::warning, message);
        // What it staged is gone, but what the stop abandoned (the production's steps, a load
        // under way) may still be winding down: the process is not to wait for it.
        platform::system::Application::shared().leaveWorkToEndWithTheProcess();
        return 128 + signal;
    }
    if (!saved) {
        const std::string message = "korvane produce: " + saved.error().message;
        messages << message << std::endl;
        appLogger().logToFile(LogLevel::error, message);
        return 1;
    }
    result << saved->string() << std::endl;
    return 0;
}

void StopRequest::request(int signal) {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
    dispatch::main().async([] {});  // the production looks at the request on its next turn
}

}  // namespace korvane
