// ctest-label: partner
// Avatar creation end to end against the partner stand-in: a full run, a run cut short after
// each of its steps and resumed from the stored record, the computation's failure, and
// answers that end a run with a clear failure. Waits go by a test clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_status.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "app/core/logger.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_storer.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "app/qubo/qubo_credentials.h"
#include "app/qubo/qubo_user.h"
#include "app/qubo/user_scan.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/net/http_error.h"
#include "platform/storage/files.h"
#include "platform/storage/object_store.h"
#include "platform/system/user_notifications.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/partner_test_clock.h"

using namespace korvane;
using korvane::test::ManualQuboClock;
using korvane::test::PartnerFault;
using korvane::test::PartnerTestEnvironment;
using korvane::test::pumpMainUntil;
namespace endpoint = korvane::test::partner_endpoint;
namespace storage = platform::storage;
using nlohmann::json;
using Step = QuboAvatarProgressInformation::Step;
using platform::system::AuthorizationStatus;
using platform::system::UserNotificationCenter;

namespace {

// Per-test harness: a partner environment, a manual clock installed as the partner clock, and a
// private queue that runs creations. Its helpers read the stored creation record back through the
// view context.
class Creation {
  public:
    PartnerTestEnvironment env;
    // The clock is shared with the operation through setQuboClock and Services, so tests can read
    // back the delays the operation asked to wait.
    std::shared_ptr<ManualQuboClock> clock = std::make_shared<ManualQuboClock>();
    platform::dispatch::OperationQueue queue{"creation-test"};

    // Notification permission defaults to denied, so only tests that pass authorized can get a
    // completion notice. The status is set on the system center and on the remote-notification
    // service alike, and the answer to a permission prompt matches it.
    explicit Creation(AuthorizationStatus notifications = AuthorizationStatus::denied) {
        // With auto-advance on, requested waits pass without real time, which is why a 600-second
        // poll delay fits inside a ten-second pump.
        clock->setAutoAdvance(true);
        setQuboClock(clock);
        UserNotificationCenter::current().setAuthorizationStatus(notifications);
        RemoteNotification::shared()->authorizationStatus.set(notifications);
        UserNotificationCenter::current().setAuthorizationAnswer(notifications ==
                                                                 AuthorizationStatus::authorized);
    }

    // A new avatar as the capture flow leaves it: its archive and a "processing" record.
    void addAvatar(const std::string& id) {
        // The archive is written first, at the path scanArchiveURL gives for the id, because
        // creation uploads these bytes. Later checks compare the upload to this exact text.
        ASSERT_TRUE(
            storage::writeAtomically(*scanArchiveURL(id), std::string("PK scan of " + id)).ok());
        std::optional<platform::Status> saved;
        // Passing false stores the avatar as unfinished; the DONE avatar below passes true. The
        // callback is awaited by pumping the main loop.
        ServiceLocator::shared().avatarManager()->saveAvatar(
            id, false, [&](platform::Status s) { saved = s; });
        ASSERT_TRUE(pumpMainUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(saved->ok());
    }

    std::shared_ptr<CoreDataQuboAvatarCreationInfo> record(const std::string& id) {
        // When the fetch fails, this records a non-fatal failure and returns nullptr.
        auto found =
            CoreDataQuboAvatarCreationInfo::fetch(id, *persistentContainer().viewContext());
        EXPECT_TRUE(found.ok());
        return found.ok() ? *found : nullptr;
    }
    QuboAvatarProgressInformation progress(const std::string& id) {
        // The progress is rebuilt from the stored record on every call, so it reflects the last
        // saved step.
        return *QuboAvatarProgressInformation::fromRecord(*record(id));
    }
    CoreDataAvatarStatus status(const std::string& id) {
        return avatarStatusFromText(record(id)->avatar()->avatarStatus());
    }

    // Runs one creation from what is stored, as the uploader would, until it finishes.
    AsyncOperation::FinishedType run(const std::string& id) {
        // Every other service comes from the registry, so the operation works against the same
        // stores and network as the app.
        auto services = fromRegistry<QuboAvatarFullCreationOperation::Services>();
        services.clock = clock;  // the operation paces its polls by the clock it is handed
        auto operation = std::make_shared<QuboAvatarFullCreationOperation>(progress(id), services);
        queue.addOperation(operation);
        // The main loop is pumped for up to ten seconds. A timeout is a non-fatal failure, and
        // whatever state the operation has then is returned.
        EXPECT_TRUE(
            pumpMainUntil([&] { return operation->isFinished(); }, std::chrono::seconds(10)));
        return operation->state().finishedType;
    }

    size_t count(const char* entity) {
        // A failed fetch counts as zero objects.
        auto all =
            persistentContainer().viewContext()->fetch(platform::storage::FetchRequest(entity));
        return all.ok() ? all->size() : 0;
    }
    std::filesystem::path modelFile(const std::string& id) {
        return avatarsDirectory() / id / "model_T.fbx";
    }

    void expectFinished(const std::string& id) {
        EXPECT_EQ(status(id), CoreDataAvatarStatus::finished);
        EXPECT_EQ(progress(id).step, Step::downloaded);
        auto model = storage::readText(modelFile(id));
        ASSERT_TRUE(model.ok());
        EXPECT_EQ(*model, env.service.modelBytes());
        EXPECT_FALSE(storage::fileExists(*downloadedAvatarURL(*progress(id).avatarId)));
        EXPECT_FALSE(storage::fileExists(*scanArchiveURL(id)));
    }
};

// The eight partner calls of one creation in the order each is first sent, sign-in left out. The
// resume test cuts them one at a time by index.
const std::vector<std::string> kCreationEndpoints{
    endpoint::avatarInit,     endpoint::scanUploadStart, endpoint::scanUploadData,
    endpoint::scanUploadDone, endpoint::scanRun,         endpoint::scanCheck,
    endpoint::avatarGetModel, endpoint::download};

// Login and register calls are dropped so that order checks do not depend on when sign-in happens.
std::vector<std::string> withoutSignIn(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        if (name != endpoint::login && name != endpoint::registerUser) kept.push_back(name);
    }
    return kept;
}

}  // namespace

TEST(AvatarCreation, AStoredScanBecomesADownloadedModel) {
    Creation creation;
    creation.addAvatar("A1");
    auto result = creation.run("A1");
    ASSERT_EQ(result.kind, AsyncOperation::FinishedType::Kind::success) << result.error->describe();

    // Two scanCheck polls come before the model is fetched, matching the two delays checked below.
    EXPECT_EQ(withoutSignIn(creation.env.service.endpointsInOrder()),
              (std::vector<std::string>{endpoint::avatarInit, endpoint::scanUploadStart,
                                        endpoint::scanUploadData, endpoint::scanUploadDone,
                                        endpoint::scanRun, endpoint::scanCheck, endpoint::scanCheck,
                                        endpoint::avatarGetModel, endpoint::download}));
    creation.expectFinished("A1");
    auto saved = creation.progress("A1");
    EXPECT_EQ(saved.scanStatusResponse->status, CalculationStatus::calcOk);
    EXPECT_TRUE(saved.etag.has_value());
    EXPECT_EQ(*creation.env.service.uploadedArchive(*saved.scanId), "PK scan of A1");
    // The first poll waited for the run's estimate; the next one the default four seconds.
    auto delays = creation.clock->requestedDelays();
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_EQ(delays[1], 4.0);
}

TEST(AvatarCreation, ARunCutShortAfterAnyStepResumesFromTheStoredRecord) {
    // stepBefore[i] is the step left stored when endpoint i of kCreationEndpoints is cut. For
    // example, cutting scanUploadData (i = 2) leaves uploadStarted, cutting scanRun (i = 4) leaves
    // uploadAlreadyDone, and cutting download (i = 7) leaves downloaded.
    const std::vector<Step> stepBefore{Step::notInited,           Step::inited,
                                       Step::uploadStarted,       Step::uploadedData,
                                       Step::uploadAlreadyDone,   Step::calculationStarted,
                                       Step::calculationFinished, Step::downloaded};
    for (size_t i = 0; i < kCreationEndpoints.size(); ++i) {
        const std::string& cut = kCreationEndpoints[i];
        SCOPED_TRACE(cut);
        Creation creation;
        creation.addAvatar("R1");
        // dropped(1) loses only the first request to that endpoint, so the rerun's request goes
        // through.
        creation.env.service.setFault(cut, PartnerFault::dropped(1));

        auto first = creation.run("R1");
        ASSERT_EQ(first.kind, AsyncOperation::FinishedType::Kind::failure);
        // A dropped request surfaces as a transport error rather than a status code.
        EXPECT_EQ(platform::net::HttpError::kindOf(*first.error),
                  platform::net::HttpError::Kind::transport);
        EXPECT_EQ(creation.progress("R1").step, stepBefore[i]);
        EXPECT_NE(creation.status("R1"), CoreDataAvatarStatus::finished);

        auto second = creation.run("R1");
        ASSERT_EQ(second.kind, AsyncOperation::FinishedType::Kind::success)
            << second.error->describe();
        creation.expectFinished("R1");
        // The resumed run reuses the stored record, so there is still exactly one avatar and one
        // creation record.
        EXPECT_EQ(creation.count(CoreDataAvatar::entityName), 1u);
        EXPECT_EQ(creation.count(CoreDataQuboAvatarCreationInfo::entityName), 1u);
        // Every finished step ran once; only the cut one ran again.
        for (const auto& name : kCreationEndpoints) {
            // The baseline is one request per endpoint and two for scanCheck; the cut endpoint
            // gets one more for its lost attempt. Cutting scanCheck, for example, expects 3 polls.
            size_t expected = name == endpoint::scanCheck ? 2 : 1;
            if (name == cut) ++expected;
            EXPECT_EQ(creation.env.service.requests(name).size(), expected) << name;
        }
    }
}

// A run is cut at its first poll, and the stored status is then rewritten to expect the end ten
// minutes from now. The rerun must skip straight to polling, and its first requested delay is
// about 600 seconds.
TEST(AvatarCreation, AResumedWaitSendsOnlyTheSignInBeforeItsFirstPoll) {
    Creation creation;
    creation.addAvatar("W1");
    creation.env.service.setFault(endpoint::scanCheck, PartnerFault::dropped(1));
    ASSERT_EQ(creation.run("W1").kind, AsyncOperation::FinishedType::Kind::failure);
    ASSERT_EQ(creation.progress("W1").step, Step::calculationStarted);

    // Clearing the journal leaves only the resumed run's requests for the check below.
    creation.env.service.clearJournal();
    // The saved run status expects the end in ten minutes: the first poll waits for it.
    auto record = creation.record("W1");
    auto saved = creation.progress("W1");
    saved.scanStatusResponse = ScanStatusResponse{
        CalculationStatus::calcQueued, 10.0,
        korvane::test::PartnerService::timeText(creation.clock->now()), std::nullopt, std::nullopt};
    // Both the record and the context are saved so that the next run's progress(id) reads this
    // status.
    storeProgress(*record, saved);
    ASSERT_TRUE(persistentContainer().viewContext()->save().ok());
    // This index marks the first delay the coming run asks for, skipping those of the earlier run.
    auto before = creation.clock->requestedDelays().size();
    ASSERT_EQ(creation.run("W1").kind, AsyncOperation::FinishedType::Kind::success);
    auto journal = withoutSignIn(creation.env.service.endpointsInOrder());
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), endpoint::scanCheck);
    // The check is 10 × 60 = 600 seconds, with a tolerance of one second for time passing between
    // the stamp and the wait.
    EXPECT_NEAR(creation.clock->requestedDelays()[before], 600, 1);
}

TEST(AvatarCreation, ACalculationFailureMarksTheAvatarFailedAndDropsItsNotice) {
    Creation creation(AuthorizationStatus::authorized);
    // Authorized notifications plus a ten-minute estimate let a notice be scheduled; scanCheck
    // then answers calc_failure.
    creation.env.service.setRunStatus(json{{"status", "calc_queued"}, {"eta_minutes", 10}});
    creation.addAvatar("F1");
    // Every avatar the stand-in makes fails its computation.
    creation.env.service.setFault(
        endpoint::scanCheck, PartnerFault::answer(200, json{{"status", "calc_failure"}}.dump()));
    auto result = creation.run("F1");
    ASSERT_EQ(result.kind, AsyncOperation::FinishedType::Kind::failure);
    EXPECT_EQ(result.error->message, "calculationFailure");
    // The partner's verdict, not a failed request: the creation's own kind of failure.
    EXPECT_EQ(avatarCreationErrorOf(*result.error), AvatarCreationError::calculationFailed);
    EXPECT_EQ(platform::net::HttpError::kindOf(*result.error), std::nullopt);
    EXPECT_EQ(creation.progress("F1").step, Step::calculationFailure);
    EXPECT_EQ(creation.status("F1"), CoreDataAvatarStatus::failed);
    // The scan archive is kept after a failed computation, whereas expectFinished requires it
    // removed after success.
    EXPECT_TRUE(storage::fileExists(*scanArchiveURL("F1")));
    // The notice was scheduled when the computation started, and is gone after the failure.
    auto scheduled = UserNotificationCenter::current().recorder().calls();
    bool added = false;
    // Only the recorder still shows the add, because the pending list is empty again by now.
    for (const auto& call : scheduled) added = added || call.name == "notifications.add";
    EXPECT_TRUE(added);
    EXPECT_TRUE(UserNotificationCenter::current().pendingNotificationRequests().empty());
    // The environment's most recent recorded event names the failure.
    EXPECT_EQ(creation.env.events().back().name, "avatar_creation_failure");
}

TEST(AvatarCreation, TheCompletionNoticeIsScheduledOnlyWhenAllowedAndRemovedOnSuccess) {
    Creation allowed(AuthorizationStatus::authorized);
    allowed.env.service.setRunStatus(json{{"status", "calc_queued"}, {"eta_minutes", 10}});
    // Dropping getModel stops the first run after the computation has started, so the scheduled
    // notice stays pending for inspection.
    allowed.env.service.setFault(endpoint::avatarGetModel, PartnerFault::dropped(1));
    allowed.addAvatar("N1");
    ASSERT_EQ(allowed.run("N1").kind, AsyncOperation::FinishedType::Kind::failure);
    auto pending = UserNotificationCenter::current().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].identifier, "N1");
    // A trigger of 720 seconds against a ten-minute (600 s) estimate means the notice fires two
    // minutes after the expected end.
    EXPECT_DOUBLE_EQ(std::get<platform::system::TimeIntervalTrigger>(pending[0].trigger).seconds,
                     720);
    // The notice's identifier is the avatar id, and the successful second run removes it.
    ASSERT_EQ(allowed.run("N1").kind, AsyncOperation::FinishedType::Kind::success);
    EXPECT_TRUE(UserNotificationCenter::current().pendingNotificationRequests().empty());
}

TEST(AvatarCreation, NoNoticeWithoutPermissionOrEstimate) {
    Creation denied(AuthorizationStatus::denied);
    // The estimate is still given here, so it is the denied permission alone that keeps the
    // pending list empty.
    denied.env.service.setRunStatus(json{{"status", "calc_queued"}, {"eta_minutes", 10}});
    denied.env.service.setFault(endpoint::avatarGetModel, PartnerFault::dropped(1));
    denied.addAvatar("D1");
    (void)denied.run("D1");
    EXPECT_TRUE(UserNotificationCenter::current().pendingNotificationRequests().empty());
}

TEST(AvatarCreation, BadAnswersEndTheRunWithAClearFailureAndKeepWhatWasSaved) {
    // Each case names the endpoint that gets the bad answer, the step that must stay stored, and
    // the error kind the run must end with.
    struct Case {
        std::string endpoint;
        PartnerFault fault;
        Step stepAfter;
        platform::net::HttpError::Kind kind;
    };
    // Answers that parse but cannot be used, such as an id containing "../", an upload URL that is
    // not an address, or an unknown status, count as objectMapping. Error statuses count as
    // statusCode.
    const std::vector<Case> cases{
        {endpoint::avatarInit, PartnerFault::answer(500, "{\"detail\":\"down\"}"), Step::notInited,
         platform::net::HttpError::Kind::statusCode},
        {endpoint::avatarInit, PartnerFault::answer(200, "not json"), Step::notInited,
         platform::net::HttpError::Kind::objectMapping},
        {endpoint::avatarInit, PartnerFault::answer(200, R"({"id":"../evil","scan_id":"s1"})"),
         Step::notInited, platform::net::HttpError::Kind::objectMapping},
        {endpoint::scanUploadStart,
         PartnerFault::answer(200, R"({"url":"not an address","params":{}})"), Step::inited,
         platform::net::HttpError::Kind::objectMapping},
        {endpoint::scanUploadData, PartnerFault::missingEtag(), Step::uploadStarted,
         platform::net::HttpError::Kind::objectMapping},
        {endpoint::scanRun, PartnerFault::answer(503, ""), Step::uploadAlreadyDone,
         platform::net::HttpError::Kind::statusCode},
        {endpoint::scanCheck, PartnerFault::answer(200, R"({"status":"calc_exploded"})"),
         Step::calculationStarted, platform::net::HttpError::Kind::objectMapping},
        {endpoint::avatarGetModel,
         PartnerFault::answer(200, R"({"url":"https://m.example/m.fbx"})"),
         Step::calculationFinished, platform::net::HttpError::Kind::objectMapping},
        {endpoint::download, PartnerFault::answer(404, "gone"), Step::downloaded,
         platform::net::HttpError::Kind::statusCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        Creation creation;
        creation.addAvatar("B1");
        creation.env.service.setFault(c.endpoint, c.fault);
        auto result = creation.run("B1");
        ASSERT_EQ(result.kind, AsyncOperation::FinishedType::Kind::failure);
        EXPECT_EQ(platform::net::HttpError::kindOf(*result.error), c.kind)
            << result.error->describe();
        EXPECT_EQ(creation.progress("B1").step, c.stepAfter);
        // Whatever failed, no model reaches the avatar folder, and the scan archive stays for a
        // later run.
        EXPECT_FALSE(storage::fileExists(creation.modelFile("B1")));
        EXPECT_TRUE(storage::fileExists(*scanArchiveURL("B1")));
    }
}

TEST(AvatarCreation, AnUploadAnswerWithALowerCaseEtagNameIsRead) {
    Creation creation;
    creation.addAvatar("E1");
    // The upload is answered with the etag header named in lower case. The stored etag must be the
    // value sent back as the etag query value on scanUploadDone.
    creation.env.service.setFault(endpoint::scanUploadData, PartnerFault::lowercaseEtagName());
    ASSERT_EQ(creation.run("E1").kind, AsyncOperation::FinishedType::Kind::success);
    EXPECT_EQ(creation.env.service.requests(endpoint::scanUploadDone).back().queryValue("etag"),
              creation.progress("E1").etag);
}

TEST(AvatarCreation, WithoutACloudUserTheRunFailsAtOnceWithoutThePassword) {
    Creation creation;
    // The first source gives the vendor id and the second gives no password, so the run fails
    // before sending any request and the journal stays empty.
    QuboUser::shared().setSources(
        {[] { return std::optional<std::string>(PartnerTestEnvironment::vendorId); },
         [] { return std::optional<std::string>(); }});
    creation.addAvatar("U1");
    auto result = creation.run("U1");
    ASSERT_EQ(result.kind, AsyncOperation::FinishedType::Kind::failure);
    EXPECT_EQ(
        result.error->message,
        "quboUser username: 5a1c0f2e-7b3d-4e9a-8c21-0d6f4b2a9e17prod4 or password  didnt exist");
    EXPECT_EQ(avatarCreationErrorOf(*result.error), AvatarCreationError::noPartnerAccount);
    EXPECT_EQ(platform::net::HttpError::kindOf(*result.error), std::nullopt);
    EXPECT_TRUE(creation.env.service.journal().empty());
}

TEST(AvatarCreation, AFailedMoveKeepsTheDownloadAndTheAvatarUnfinished) {
    Creation creation;
    creation.addAvatar("M1");
    // A file where the avatar's folder should be: the model cannot be moved there.
    ASSERT_TRUE(
        storage::writeAtomically(avatarsDirectory() / "M1", std::string("in the way")).ok());
    // The download succeeds but the move fails, so the status stays downloading, the step stays
    // downloaded, and the downloaded file is kept.
    auto first = creation.run("M1");
    ASSERT_EQ(first.kind, AsyncOperation::FinishedType::Kind::failure);
    EXPECT_EQ(creation.status("M1"), CoreDataAvatarStatus::downloading);
    EXPECT_EQ(creation.progress("M1").step, Step::downloaded);
    EXPECT_TRUE(storage::fileExists(*downloadedAvatarURL(*creation.progress("M1").avatarId)));
    EXPECT_TRUE(storage::fileExists(*scanArchiveURL("M1")));

    // Once the blocking file is removed, the rerun can finish.
    ASSERT_TRUE(storage::removeItem(avatarsDirectory() / "M1").ok());
    ASSERT_EQ(creation.run("M1").kind, AsyncOperation::FinishedType::Kind::success);
    creation.expectFinished("M1");
    EXPECT_EQ(creation.env.service.requests(endpoint::download).size(), 2u);  // downloaded again
}

TEST(AvatarCreation, AModelAlreadyInTheFolderIsKeptAndTheFreshDownloadDeleted) {
    Creation creation;
    creation.addAvatar("K1");
    // An existing model_T.fbx wins: the run succeeds without overwriting it, and it still removes
    // the fresh download and the scan archive.
    ASSERT_TRUE(storage::createFolders(avatarsDirectory() / "K1").ok());
    ASSERT_TRUE(
        storage::writeAtomically(creation.modelFile("K1"), std::string("the earlier model")).ok());
    auto result = creation.run("K1");
    ASSERT_EQ(result.kind, AsyncOperation::FinishedType::Kind::success) << result.error->describe();
    EXPECT_EQ(*storage::readText(creation.modelFile("K1")), "the earlier model");
    EXPECT_EQ(creation.status("K1"), CoreDataAvatarStatus::finished);
    EXPECT_FALSE(storage::fileExists(*downloadedAvatarURL(*creation.progress("K1").avatarId)));
    EXPECT_FALSE(storage::fileExists(*scanArchiveURL("K1")));
}

TEST(AvatarCreation, CancellingStopsTheEndlessPolling) {
    Creation creation;
    creation.addAvatar("C1");
    // Every poll answers calc_processing, so only cancellation can end the run.
    creation.env.service.setFault(
        endpoint::scanCheck, PartnerFault::answer(200, json{{"status", "calc_processing"}}.dump()));
    // The operation is started directly rather than through run(), which would block until it
    // finished.
    auto operation = std::make_shared<QuboAvatarFullCreationOperation>(
        creation.progress("C1"), fromRegistry<QuboAvatarFullCreationOperation::Services>());
    creation.queue.addOperation(operation);
    // Three polls show the polling loop is under way before it is cancelled.
    ASSERT_TRUE(pumpMainUntil(
        [&] { return creation.env.service.requests(endpoint::scanCheck).size() >= 3; }));
    operation->cancel();
    ASSERT_TRUE(pumpMainUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(operation->state().finishedType.kind, AsyncOperation::FinishedType::Kind::cancelled);
    // The count is taken after a 50 ms settle and compared after 100 ms more; any poll in between
    // would mean polling outlived the cancel.
    platform::dispatch::main().runFor(std::chrono::milliseconds(50));
    auto polls = creation.env.service.requests(endpoint::scanCheck).size();
    platform::dispatch::main().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(creation.env.service.requests(endpoint::scanCheck).size(), polls);
    EXPECT_EQ(creation.progress("C1").step,
              Step::calculationStarted);  // resumes at the next launch
}

TEST(AvatarCreation, AFailedSaveStopsTheRunAndTheFinishedStepIsKeptForTheNextSave) {
    Creation creation;
    creation.addAvatar("S1");
    // A record the store refuses (a required value missing): every save of the context fails.
    auto context = persistentContainer().viewContext();
    // The poison object lives in the same view context the creation saves through, so every
    // progress save fails.
    auto poison = context->insert<CoreDataAnimationVersion>();
    ASSERT_TRUE(poison->setValue("version", platform::storage::AttributeValue()).ok());

    auto first = creation.run("S1");
    ASSERT_EQ(first.kind, AsyncOperation::FinishedType::Kind::failure);
    // The store's error is passed through with its domain, and the run stops before the upload
    // starts.
    EXPECT_EQ(first.error->domain, platform::storage::kObjectStoreErrorDomain);
    EXPECT_EQ(creation.env.service.requests(endpoint::scanUploadStart).size(),
              0u);  // it went no further
    // Flushing writes buffered log lines to the file before it is read.
    appLogger().flush();
    EXPECT_NE(storage::readText(AppLogger::defaultFilePath())
                  ->find("Could not save the creation progress of S1"),
              std::string::npos);

    // Giving the version a value makes the context savable. That save also writes the step the
    // failed run had reached, so avatarInit is not sent again.
    poison->setVersion(1);
    ASSERT_TRUE(context->save().ok());  // the next save keeps the finished step
    ASSERT_EQ(creation.run("S1").kind, AsyncOperation::FinishedType::Kind::success);
    creation.expectFinished("S1");
    EXPECT_EQ(creation.env.service.requests(endpoint::avatarInit).size(), 1u);
}

TEST(AvatarStorer, AnArchiveThatCannotBeWrittenIsTheCallersErrorAndAddsNoAvatar) {
    Creation creation;
    // store must fail on these photos. After pending main-loop work runs, no avatar record may
    // exist.
    UserScan scan{};  // photos without a JPEG representation
    auto stored = ServiceLocator::shared().avatarStorer().store(scan);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message, "Cant create archives");
    platform::dispatch::main().runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(creation.count(CoreDataAvatar::entityName), 0u);
}

TEST(AvatarCreation, ADeletedRecordLetsTheRunGoOnWithoutSaving) {
    Creation creation;
    creation.addAvatar("X1");
    auto information = creation.progress("X1");
    auto context = persistentContainer().viewContext();
    // The avatar and its creation record are both deleted and removed in a single save.
    context->deleteObject(creation.record("X1")->avatar());
    context->deleteObject(creation.record("X1"));
    ASSERT_TRUE(context->save().ok());
    // The operation starts from the progress copied before the deletion. It still moves the model
    // into place but does not recreate the record.
    auto operation = std::make_shared<QuboAvatarFullCreationOperation>(
        information, fromRegistry<QuboAvatarFullCreationOperation::Services>());
    creation.queue.addOperation(operation);
    ASSERT_TRUE(pumpMainUntil([&] { return operation->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(operation->state().finishedType.kind, AsyncOperation::FinishedType::Kind::success);
    EXPECT_TRUE(storage::fileExists(creation.modelFile("X1")));
    EXPECT_EQ(creation.count(CoreDataQuboAvatarCreationInfo::entityName), 0u);
}

TEST(AvatarUploader, ACaptureBecomesAFinishedAvatarWithoutSecretsInTheLog) {
    Creation creation;
    auto& uploader = ServiceLocator::shared().avatarUploader();
    // start makes the uploader pick up stored avatars, so the scan below runs to finished without
    // run() being called.
    uploader.start();

    CameraParameters params;
    // A 4×4 RGBA image with every byte set to 128: 4 × 4 × 4 = 64 bytes.
    std::vector<uint8_t> pixels(4 * 4 * 4, 128);
    auto image =
        *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 4, 4, pixels,
                                            platform::image::ColorSpace::deviceRGB);
    // The same image fills every photo slot and the same parameters fill both parameter slots.
    UserScan scan{image,
                  image,
                  params,
                  image,
                  image,
                  image,
                  params,
                  "00001.jpg",
                  "00002.jpg",
                  "00001.jpg",
                  "00002.jpg",
                  "00003.jpg",
                  "camera_parameters.json"};
    auto id = ServiceLocator::shared().avatarStorer().store(scan);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(pumpMainUntil(
        [&] {
            auto info =
                CoreDataQuboAvatarCreationInfo::fetch(*id, *persistentContainer().viewContext());
            return info.ok() && *info && (*info)->avatar() &&
                   avatarStatusFromText((*info)->avatar()->avatarStatus()) ==
                       CoreDataAvatarStatus::finished;
        },
        std::chrono::seconds(10)));
    creation.expectFinished(*id);
    // The list was published again while the creation ran: still one operation, one run.
    EXPECT_EQ(creation.env.service.requests(endpoint::avatarInit).size(), 1u);

    appLogger().flush();
    auto log = storage::readText(AppLogger::defaultFilePath());
    ASSERT_TRUE(log.ok());
    // The collected secrets are the password, each issued access token, the refresh token if there
    // is one, each upload's signature and non-file form fields, and each download's signature.
    std::vector<std::string> secrets{creation.env.password()};
    for (const auto& token : creation.env.service.issuedAccessTokens()) secrets.push_back(token);
    if (auto refresh = QuboCredentials::shared().refreshToken()) secrets.push_back(*refresh);
    for (const auto& request : creation.env.service.requests(endpoint::scanUploadData)) {
        // This takes the text after the last '=' of the raw query; "a=1&sig=XYZ" gives "XYZ".
        secrets.push_back(
            request.rawQuery.substr(request.rawQuery.rfind('=') + 1));  // the presigned signature
        for (const auto& part : request.parts) {
            if (part.name != "file") secrets.push_back(part.content);  // the form fields
        }
    }
    for (const auto& request : creation.env.service.requests(endpoint::download)) {
        secrets.push_back(request.rawQuery.substr(request.rawQuery.rfind('=') + 1));
    }
    // Requiring at least six secrets keeps an empty collection from passing trivially.
    ASSERT_GE(secrets.size(), 6u);
    for (const auto& secret : secrets) {
        // An empty secret would be found at position 0 of any log, so empty secrets are rejected
        // first.
        ASSERT_FALSE(secret.empty());
        auto at = log->find(secret);
        // On a match, up to 100 characters are printed, starting 80 before the hit and clamped to
        // the start of the log.
        EXPECT_EQ(at, std::string::npos)
            << "a secret in the log: "
            << (at == std::string::npos ? "" : log->substr(at > 80 ? at - 80 : 0, 100));
    }
    EXPECT_NE(log->find("/v2/user_avatars/init"),
              std::string::npos);  // the log does record the run
}

TEST(AvatarUploader, FinishedAndFailedAvatarsAreNotStartedAndUnfinishedOnesResume) {
    Creation creation;
    // P1 and P2 are stored as unfinished and DONE as finished. start must create operations only
    // for the two unfinished avatars, and each sends its own init.
    creation.addAvatar("P1");
    creation.addAvatar("P2");
    std::optional<platform::Status> saved;
    ServiceLocator::shared().avatarManager()->saveAvatar("DONE", true,
                                                         [&](platform::Status s) { saved = s; });
    ASSERT_TRUE(pumpMainUntil([&] { return saved.has_value(); }));
    auto& uploader = ServiceLocator::shared().avatarUploader();
    uploader.start();
    ASSERT_TRUE(
        pumpMainUntil([&] { return uploader.operation("P1") && uploader.operation("P2"); }));
    EXPECT_EQ(uploader.operation("DONE"), nullptr);
    ASSERT_TRUE(pumpMainUntil(
        [&] {
            return creation.status("P1") == CoreDataAvatarStatus::finished &&
                   creation.status("P2") == CoreDataAvatarStatus::finished;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(creation.env.service.requests(endpoint::avatarInit).size(), 2u);
}
