/*
 * Runs the produce command without a window. It parses the options and keeps the app started
 * through RunningApp until produceVideo returns. It then resolves the dance from the tab catalogue
 * and the avatar from the available models, and selects the avatar and loads its scene node. Next
 * it prepares the dance files through a DataStore, runs a VideoGenerationModel and saves the
 * result. Each step waits by turning the main loop through runMainUntil with its own time-out.
 * Each failure travels back as a Result error, which runProduceCommand prints with exit status 1;
 * bad options print the usage line with status 2.
 */
#include "app/screens/produce_command.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/composition/service_locator.h"
#include "app/core/app_startup.h"
#include "app/dance/data_store.h"
#include "app/dance/record_settings.h"
#include "app/dance/tabs_query.h"
#include "app/dance/video_generation_model.h"
#include "app/screens/terminal_progress.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"

namespace korvane {

namespace fs = std::filesystem;
namespace dispatch = platform::dispatch;
using platform::fail;
using platform::Result;
using namespace std::chrono_literals;

namespace {

// Turns the main loop until done holds or the time-out passes. Only prepareDance reads the
// returned flag; the other callers check their own condition afterwards.
bool runMainUntil(const std::function<bool()>& done, dispatch::Duration timeout) {
    return dispatch::main().runUntil(done, timeout);
}

// For example, {"a","b"} gives "a, b" and an empty list gives "none".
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
    // With an id the loop visits every document, so for duplicate ids the last one wins, and known
    // collects every id for the error message.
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
Result<DanceModel> findDance(const std::optional<std::string>& id) {
    auto query = TabsQuery::make();
    query->startListening();
    auto documents = [&] {
        std::vector<DanceDocument> all;
        // Flattens every tab's dances into one list, in the order the collections hold them.
        for (const auto& [tab, dances] : query->collections.get()) {
            all.insert(all.end(), dances.begin(), dances.end());
        }
        return all;
    };
    // A tab lists nothing until its first answer, so the wait is for every tab to list a
    // dance (or the named one to show up); a tab that stays empty only costs the time-out.
    runMainUntil(
        [&] {
            // When a dance is named, the wait ends as soon as that dance appears in any tab.
            if (id) {
                auto all = documents();
                if (std::any_of(all.begin(), all.end(), [&](const auto& d) { return d.id == *id; }))
                    return true;
            }
            const auto& tabs = query->tabItems();
            // An empty tab list keeps the wait going. The result of the wait is not checked;
            // chooseDance reports whatever has arrived.
            return !tabs.empty() && std::all_of(tabs.begin(), tabs.end(), [&](const Tab& tab) {
                auto found = query->dictionary().find(tab);
                return found != query->dictionary().end() && !found->second.empty();
            });
        },
        10s);
    return chooseDance(documents(), id);
}

// The available avatar of that id, or the preset avatar.
Result<AvatarModel> findAvatar(const std::optional<std::string>& id) {
    auto available = ServiceLocator::shared().avatarAvailableModels();
    available->startListen();
    // This waits up to 10 seconds for a first non-empty list. If none comes, the lookup below
    // fails with "available: none".
    runMainUntil([&] { return !available->items().empty(); }, 10s);
    dispatch::main().drain();  // the store's records follow its first, empty list at once
    // With no --avatar, the identifier is the first entry of the default preset.
    const std::string wanted =
        id.value_or(ServiceLocator::shared().defaultPreset().front().identifier);
    std::vector<std::string> known;
    // The first available avatar with the wanted identifier is returned.
    for (const auto& avatar : available->items()) {
        if (avatar.identifier == wanted) return avatar;
        known.push_back(avatar.identifier);
    }
    return fail("Unknown avatar \"" + wanted + "\" (available: " + joined(known) + ").");
}

// Selects the avatar and has its scene node loaded, as the preview screen does.
Result<std::shared_ptr<VirtualObject>> loadAvatar(const AvatarModel& avatar) {
    auto selected = ServiceLocator::shared().selectedAvatarModelManager();
    selected->startListen();
    dispatch::main().drain();  // the remembered selection arrives first, not after ours
    selected->select(avatar);
    auto nodeOfAvatar = [&] {
        auto node = selected->virtualObject();
        // A node counts only if its model URL is this avatar's body URL, so the node of an earlier
        // selection never passes.
        return node && node->modelURL() == avatar.bodyURL ? node : nullptr;
    };
    // The time-out is not checked here; a node that never came is reported by the check after the
    // load.
    runMainUntil([&] { return nodeOfAvatar() != nullptr; }, 10s);
    selected->loadVirtualObject();
    // The load runs in a later turn of the main loop; this runs after it.
    auto attempted = std::make_shared<bool>(false);
    // The flag is set by a task queued after the load's turn, and the wait for it allows up to 300
    // seconds.
    dispatch::main().async([attempted] { *attempted = true; });
    runMainUntil([&] { return *attempted; }, 300s);
    auto node = nodeOfAvatar();
    // The step fails when no node of this avatar exists or its loading status is anything but
    // loaded.
    if (!node || node->info().loadingStatus != VirtualObject::LoadingType::loaded) {
        return fail("Cannot read the model of avatar \"" + avatar.identifier + "\" (" +
                    avatar.bodyURL.string() + ").");
    }
    return node;
}

// The dance's files, as the preview's dance store prepares them.
Result<ParsedDanceModel> prepareDance(const DanceModel& dance) {
    auto store = DataStore::make();
    // The outer optional stays empty until the store answers, and the inner one is empty when it
    // answered without files. For example, a callback given nullopt leaves the outer optional set
    // with the inner one empty.
    auto outcome = std::make_shared<std::optional<std::optional<ParsedDanceModel>>>();
    store->load(dance,
                [outcome](const std::optional<ParsedDanceModel>& parsed) { *outcome = parsed; });
    if (!runMainUntil([&] { return outcome->has_value(); }, 600s)) {
        // On the 600-second time-out the store's pending loads are cancelled before the failure is
        // returned.
        store->cancelAll();
        return fail("Preparing the dance \"" + dance.name + "\" took too long.");
    }
    if (!**outcome)
        return fail("Cannot prepare the dance \"" + dance.name + "\": its files could not be had.");
    return ***outcome;
}

Result<fs::path> runProduction(const PreparedScene& scene, TerminalProgress& progress) {
    auto model = VideoGenerationModel::make({scene});
    platform::CancellableSet subscriptions;
    // Progress values reach the terminal on the main queue. The subscription ends when
    // subscriptions goes out of scope at return.
    subscriptions.insert(model->currentProgress.publisher()
                             .receiveOn(dispatch::mainQueue())
                             .sink([&progress](const double& value) { progress.show(value); }));
    model->start();
    // The wait allows 24 hours; a production still running after that is cancelled and reported.
    runMainUntil([&] { return model->isFinished.get(); }, std::chrono::hours(24));
    if (!model->isFinished.get()) {
        model->cancel();
        return fail("The video production did not end.");
    }
    if (auto error = model->error.get())
        return fail("The video production failed: " + error->describe());
    // The terminal ends on 100%, and the video is read from the output URL of the record settings.
    progress.show(1.0);
    return RecordSettings::video().outputURL();
}

// Copies the movie to `output` through a private file in the same folder, so the name
// holds the whole video or nothing of it.
Result<fs::path> copyInto(const fs::path& movie, const fs::path& output) {
    // A folder at the output path is refused before any folder or file is made.
    if (fs::is_directory(output))
        return fail("Cannot save the video: " + output.string() + " is a folder.");
    if (auto created = platform::storage::createFolders(output.parent_path()); !created) {
        return fail("Cannot save the video: " + created.error().describe());
    }
    auto staged = platform::storage::StagedFile::create(output);
    if (!staged) return fail("Cannot save the video: " + staged.error().describe());
    platform::Status saved = staged->copyFrom(movie);
    // The commit runs only after a successful copy. Any failure returns before the name is
    // replaced.
    if (saved) saved = staged->commitReplacing();
    if (!saved) return fail("Cannot save the video: " + saved.error().describe());
    return output;
}

Result<fs::path> saveVideo(const fs::path& movie, const ProduceOptions& options,
                           const DanceModel& dance) {
    if (options.output) return copyInto(movie, *options.output);
    // The photo library entry takes the dance's title label, or its name when the label is empty.
    auto saved = platform::media::PhotoLibrary::standard().saveVideo(
        movie, dance.titleLabel.empty() ? dance.name : dance.titleLabel);
    if (!saved) return fail("Cannot save the video: " + saved.error().describe());
    return saved;
}

// Closes the app however the production ends.
class RunningApp {
  public:
    // The app settles before any step runs. The destructor closes it on every return from
    // produceVideo, failing or not.
    RunningApp() : app_(HeadlessApp::start()) { app_.settle(); }
    ~RunningApp() { app_.close(); }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

  private:
    HeadlessApp app_;
};

}  // namespace

Result<ProduceOptions> parseProduceOptions(const std::vector<std::string>& arguments) {
    ProduceOptions options;
    // Each option takes the next argument as its value. A missing or empty value, or one starting
    // with "--", fails; for example ["--dance","--avatar"] gives "--dance needs a value". A
    // repeated option keeps its last value.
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
            // The path is made absolute against the current folder; an error from that becomes a
            // usage failure.
            options.output = fs::absolute(value, error);
            if (error) return fail("unusable output path \"" + value + "\"");
        }
    }
    return options;
}

Result<fs::path> produceVideo(const ProduceOptions& options, TerminalProgress& progress) {
    // The app stays running for the whole production and is closed when this function returns.
    RunningApp app;
    auto dance = findDance(options.danceId);
    if (!dance) return fail(dance.error());
    auto avatar = findAvatar(options.avatarId);
    if (!avatar) return fail(avatar.error());
    auto node = loadAvatar(*avatar);
    if (!node) return fail(node.error());
    auto parsed = prepareDance(*dance);
    if (!parsed) return fail(parsed.error());

    // The production renders its own copy, as the preview hands one over.
    auto movie = runProduction({*parsed, PreparedScene::productionCopy(**node)}, progress);
    if (!movie) return fail(movie.error());
    return saveVideo(*movie, options, *dance);
}

int runProduceCommand(const std::vector<std::string>& arguments, std::ostream& result,
                      std::ostream& messages, bool messagesAreATerminal) {
    auto options = parseProduceOptions(arguments);
    if (!options) {
        messages << "korvane produce: " << options.error().message << "\n"
                 << kProduceUsage << std::endl;
        // Wrong usage prints the reason and the usage line and exits with 2, before the app is
        // started.
        return 2;
    }
    TerminalProgress progress(messages, messagesAreATerminal);
    auto saved = produceVideo(*options, progress);
    // The progress display is ended before either the path or the error message is written.
    progress.end();
    if (!saved) {
        messages << "korvane produce: " << saved.error().message << std::endl;
        return 1;
    }
    // On success the video's path is the only line written to result.
    result << saved->string() << std::endl;
    return 0;
}

}  // namespace korvane
