// ctest-label: recorder
// The scan service's upload chain against the partner stand-in: a whole chain from a
// recording made by the sequence store, the chain resumed from every stored status without a
// repeated step, failures that leave the status reached, the errors the service raises
// itself, the delegate's endpoint, two uploads of one recording at once, deletion and the
// index file.
#include "qv7/scan_service.h"

#include <gtest/gtest.h>

#include "platform/image/image.h"
#include "recorder/ScanStorage/sequence_store.h"
#include "scan_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using test::FixedDelegate;
using test::Outcome;
using test::PartnerFault;
using test::Waiter;
namespace endpoint = test::endpoint;

const std::vector<std::string> kServiceWholeChain{endpoint::scanUploadStart,
                                                  endpoint::scanUploadData,
                                                  endpoint::scanUploadDone, endpoint::scanRun};

class ScanServiceTest : public test::ScanTest {
  protected:
    // Each call builds a new service from the fixture's settings, so a test can start a second
    // service that knows only what the index on disk holds and not what an earlier service kept in
    // memory.
    std::unique_ptr<QV7ScanService> makeService() {
        return std::make_unique<QV7ScanService>(settings());
    }
};

// One body sequence recorded by the sequence store from synthetic frames.
void recordSyntheticSequence(const std::shared_ptr<QV7Sequence>& sequence) {
    // Depth is on, so every stored frame below passes a depth buffer as well as the colour one.
    QV7SequenceStore store(sequence, /*withDepth=*/true);
    store.setHeight(175);
    store.setPreviewImage(sequence->firstFrame());
    // The sizes match the buffers made below: 24 by 32 for the depth frames and 48 by 64 for the
    // colour frames.
    store.prepare(FrameSize{24, 32}, ImagePixelType::bgra, FrameSize{48, 64}, FrameSize{48, 64});
    // Six frames. Colour bytes are 40 times the index (0, 40 and so on up to 200), so no two
    // frames are alike. Times are 10.0 plus i/30, so they run from 10.0 to about 10.167, one
    // thirtieth of a second apart.
    for (int i = 0; i < 6; ++i) {
        auto colour = PixelBuffer::create(48, 64, PixelFormat::bgra32);
        // Filling bytesPerRow times 64 covers each of the 64 rows, including any padding at the
        // row ends.
        std::memset(colour.baseAddress(), 40 * i, colour.bytesPerRow() * 64);
        auto depth = PixelBuffer::create(24, 32, PixelFormat::depthFloat16);
        store.store(colour, depth, 10.0 + i / 30.0);
    }
    store.setCameraParameters(std::string("{}"));
    // finish reports through a callback, so the promise lets the test block until it fires. A
    // nullopt error means the store wrote the sequence; if the callback never fires, get() waits
    // for ever.
    std::promise<std::optional<QV7RecordError>> finished;
    store.finish([&](std::optional<QV7RecordError> error) { finished.set_value(error); });
    EXPECT_EQ(finished.get_future().get(), std::nullopt);
}

TEST_F(ScanServiceTest, ARecordedRecordingIsLaunched) {
    auto service = makeService();
    auto recording = service->newRecording(false);
    // The cast reaches the library's own sequences; for a recording of another type it would give
    // null.
    auto own = std::dynamic_pointer_cast<QV7ScanRecording>(recording);
    recordSyntheticSequence(own->sequences()[0]);
    // The timestamps are read now because the recorded files are removed once the upload is done.
    // The text is compared later with the copy inside the uploaded archive.
    const std::string timestamps = test::readFile(own->sequences()[0]->timestamps());
    // nullopt means recorded() accepted the recording: its status becomes recorded and it is
    // listed among the recordings not yet loaded.
    EXPECT_EQ(service->recorded(recording), std::nullopt);
    EXPECT_EQ(recording->status(), ScanRecordingStatus::recorded);
    ASSERT_EQ(service->notLoadedRecordings().size(), 1u);

    const std::string scanID = service_.createRecorderScan();
    auto delegate = std::make_shared<FixedDelegate>(scanID);
    service->setDelegate(delegate);
    std::vector<double> fractions;
    Waiter waiter;
    // The progress callback collects every fraction it is given; the last one must be exactly 1.0.
    service->upload(
        recording->id(), [&](double fraction, int64_t) { fractions.push_back(fraction); },
        waiter.completion());
    Outcome outcome = waiter.get();
    ASSERT_TRUE(outcome.scan) << test::describe(outcome.error);
    EXPECT_EQ(outcome.scan->id, scanID);
    EXPECT_EQ(outcome.scan->status, ScanStatus::calcQueued);
    EXPECT_EQ(sent(), kServiceWholeChain);
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // The entry is launched; the archive and the recorded files are gone, the empty
    // sequence folder stays; nothing is left in the temporary folder.
    auto stored = entry(recording->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, ScanRecordingStatus::launched);
    EXPECT_EQ(stored->scanID, scanID);
    EXPECT_EQ(stored->etag, service_.issuedEtag(scanID));
    EXPECT_FALSE(fs::exists(recording->archiveURL()));
    // The sequence folder itself survives and is left empty once its recorded files are deleted.
    EXPECT_TRUE(fs::is_directory(recording->baseURL() / "body"));
    EXPECT_TRUE(fs::is_empty(recording->baseURL() / "body"));
    EXPECT_TRUE(fs::is_empty(documents() / "temp"));
    EXPECT_TRUE(service->notLoadedRecordings().empty());
    EXPECT_TRUE(service->isLocalScan(scanID));

    // What reached the storage holds the sequence as the store wrote it.
    const fs::path archive = home_.root() / "uploaded.zip";
    test::writeFile(archive, *service_.uploadedArchive(scanID));
    const fs::path script = home_.root() / "names.py";
    // The script asserts that every entry is stored without compression. It then prints the sorted
    // entry names on one line, followed by the archived timestamps file, so its output can be
    // matched against the names and the text read earlier.
    test::writeFile(script, R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())
print(" ".join(sorted(z.namelist())))
sys.stdout.write(z.read("body/timestamps.txt").decode())
)");
    int status = 0;
    // The command's exit status goes into status; a failed assertion in the script makes it
    // non-zero, and the check below then stops the test.
    const std::string read =
        test::run("python3 " + test::quoted(script) + " " + test::quoted(archive), &status);
    ASSERT_EQ(status, 0);
    // The names include the body/ folder entry itself, and the archived timestamps must equal the
    // store's file byte for byte.
    EXPECT_EQ(read,
              "body/ body/accelerometer.json body/camera_parameters.json body/depth.zip "
              "body/first.jpg body/gyroscope.json body/rgb.mp4 body/thermal.json "
              "body/timestamps.txt body/userData.json body/version.json\n" +
                  timestamps);

    // Launched: nothing more to send.
    service_.clearJournal();
    // Once the entry is launched, both ways in, by recording id and by scan id, refuse at once
    // without sending anything.
    EXPECT_EQ(test::describe(upload(*service, recording->id()).error),
              "ScanError.recordingAlreadyUploaded");
    EXPECT_EQ(test::describe(launch(*service, scanID).error), "ScanError.recordingAlreadyUploaded");
    EXPECT_TRUE(sent().empty());
}

// From each stored status the chain runs only the steps still to do.
TEST_F(ScanServiceTest, TheChainResumesFromEachStoredStatus) {
    // Each row gives the status written to the index, whether a scan id and an Etag are stored
    // with it, and the requests the chain must send from there.
    struct Row {
        ScanRecordingStatus status;
        bool scanStored, etagStored;
        std::vector<std::string> expected;
    };
    // Both recorded and connected need the whole chain: connected has a scan id but no Etag, so
    // upload start is sent again. uploaded has its Etag, so only upload done and run remain, and
    // serverInformed needs only run.
    const std::vector<Row> rows{
        {ScanRecordingStatus::recorded, false, false, kServiceWholeChain},
        {ScanRecordingStatus::connected, true, false, kServiceWholeChain},
        {ScanRecordingStatus::uploaded, true, true, {endpoint::scanUploadDone, endpoint::scanRun}},
        {ScanRecordingStatus::serverInformed, true, true, {endpoint::scanRun}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.status));
        const std::string scanID = service_.createRecorderScan();
        std::shared_ptr<ScanRecording> recording;
        if (row.etagStored) {
            // A real upload first, so that the stand-in knows the stored Etag; its upload
            // done fails, leaving the entry uploaded.
            recording = stored(ScanRecordingStatus::connected, scanID);
            auto first = makeService();
            // With upload done answering 500, the first service stops with the entry uploaded and
            // the issued Etag stored.
            service_.setFault(endpoint::scanUploadDone, PartnerFault::answer(500, "{}", 1));
            (void)upload(*first, recording->id());
            ASSERT_EQ(entry(recording->id())->etag, service_.issuedEtag(scanID));
            // The index is rewritten directly; for the uploaded row this keeps the status, and for
            // serverInformed it moves past upload done without sending it.
            QV7ScanStorage index;
            index.updateStatus(recording->id(), row.status);
            // The entry says the service was told; so is the stand-in.
            if (row.status == ScanRecordingStatus::serverInformed) service_.markUploadDone(scanID);
        } else {
            recording = stored(row.status, row.scanStored ? std::optional(scanID) : std::nullopt);
        }
        service_.clearJournal();

        // A new service, so the chain starts from what the index holds rather than from the first
        // service's memory.
        auto service = makeService();
        auto delegate = std::make_shared<FixedDelegate>(scanID);
        service->setDelegate(delegate);
        Outcome outcome = upload(*service, recording->id());
        ASSERT_TRUE(outcome.scan) << test::describe(outcome.error);
        EXPECT_EQ(sent(), row.expected);
        // The delegate is asked for a scan id only when the index has none, which happens only
        // from recorded. Rows with a stored id must leave calls at 0.
        EXPECT_EQ(delegate->calls, row.status == ScanRecordingStatus::recorded ? 1 : 0);
        EXPECT_EQ(entry(recording->id())->status, ScanRecordingStatus::launched);
    }
}

TEST_F(ScanServiceTest, ARecordedRecordingWithoutDelegateSendsNothing) {
    auto recording = stored(ScanRecordingStatus::recorded);
    auto service = makeService();
    Waiter waiter;
    service->upload(recording->id(), nullptr, waiter.completion());
    EXPECT_FALSE(waiter.wasCalled());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(entry(recording->id())->status, ScanRecordingStatus::recorded);

    // A delegate without a scan id: scanNotInited, still recorded and without a scan id.
    auto delegate = std::make_shared<FixedDelegate>(std::nullopt);  // held weakly: kept here
    service->setDelegate(delegate);
    // The delegate answers with no scan id, so the upload ends with scanNotInited before any
    // request. The entry keeps both its status and its empty scan id.
    EXPECT_EQ(test::describe(upload(*service, recording->id()).error), "ScanError.scanNotInited");
    EXPECT_EQ(entry(recording->id())->status, ScanRecordingStatus::recorded);
    EXPECT_EQ(entry(recording->id())->scanID, std::nullopt);
    EXPECT_TRUE(sent().empty());
}

// A failed step leaves the status it had reached; the next call goes on from there.
TEST_F(ScanServiceTest, FailuresKeepTheStepReached) {
    const std::string scanID = service_.createRecorderScan();
    auto recording = stored(ScanRecordingStatus::recorded);
    auto service = makeService();
    auto delegate = std::make_shared<FixedDelegate>(scanID);
    service->setDelegate(delegate);

    // Each row names the endpoint to fault, the fault, the error expected, the status left in the
    // index and the requests sent during that one call.
    struct Row {
        std::string endpoint;
        PartnerFault fault;
        std::string error;
        ScanRecordingStatus left;
        std::vector<std::string> sentNow;
    };
    // The rows run in order on one recording, each call starting where the last one stopped. For
    // example, the row for the archive data starts from connected, so upload start is sent again
    // before the 403. The last row starts from uploaded, so it sends upload done and then run,
    // which fails with 404 and leaves serverInformed.
    const std::vector<Row> rows{
        // An answer that breaks off: the step's own error.
        {endpoint::scanUploadStart,
         PartnerFault::dropped(1),
         "ScanError.uploadStartFailed",
         ScanRecordingStatus::connected,
         {endpoint::scanUploadStart}},
        {endpoint::scanUploadData,
         PartnerFault::answer(403, "", 1),
         "ScanError.serverError(403, S3_upload)",
         ScanRecordingStatus::connected,
         {endpoint::scanUploadStart, endpoint::scanUploadData}},
        {endpoint::scanUploadDone,
         PartnerFault::answer(503, "", 1),
         "ScanError.serverError(503, upload_done)",
         ScanRecordingStatus::uploaded,
         {endpoint::scanUploadStart, endpoint::scanUploadData, endpoint::scanUploadDone}},
        {endpoint::scanRun,
         PartnerFault::answer(404, "{}", 1),
         "ScanError.serverError(404, run)",
         ScanRecordingStatus::serverInformed,
         {endpoint::scanUploadDone, endpoint::scanRun}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        service_.clearJournal();
        service_.setFault(row.endpoint, row.fault);
        EXPECT_EQ(test::describe(upload(*service, recording->id()).error), row.error);
        EXPECT_EQ(sent(), row.sentNow);
        auto now = entry(recording->id());
        EXPECT_EQ(now->status, row.left);
        EXPECT_EQ(now->scanID, scanID);
        // While uploaded, the Etag and the archive must stay, because upload done still has to be
        // sent. Once the service has been told, the archive is gone.
        if (row.left == ScanRecordingStatus::uploaded) {
            EXPECT_EQ(now->etag, service_.issuedEtag(scanID));
            EXPECT_TRUE(fs::exists(recording->archiveURL()));
        }
        if (row.left == ScanRecordingStatus::serverInformed) {
            EXPECT_FALSE(fs::exists(recording->archiveURL()));
        }
        // The recorded files stay until the storage has the archive.
        EXPECT_EQ(fs::exists(recording->bodySequence()->rgb()),
                  row.left == ScanRecordingStatus::connected);
    }

    // From serverInformed, launching sends only the run request.
    service_.clearJournal();
    // Launching by scan id from serverInformed picks up the same chain and needs only run.
    Outcome launched = launch(*service, scanID);
    ASSERT_TRUE(launched.scan) << test::describe(launched.error);
    EXPECT_EQ(sent(), std::vector<std::string>{endpoint::scanRun});
    EXPECT_EQ(entry(recording->id())->status, ScanRecordingStatus::launched);
}

TEST_F(ScanServiceTest, LaunchingFromUploadedReportsTheUploadFirst) {
    const std::string scanID = service_.createRecorderScan();
    auto recording = stored(ScanRecordingStatus::connected, scanID);
    auto service = makeService();
    // upload done fails once, which leaves the entry uploaded with its Etag. The launch below must
    // then send upload done before run.
    service_.setFault(endpoint::scanUploadDone, PartnerFault::answer(500, "", 1));
    (void)upload(*service, recording->id());
    ASSERT_EQ(entry(recording->id())->status, ScanRecordingStatus::uploaded);

    service_.clearJournal();
    Outcome outcome = launch(*service, scanID);
    ASSERT_TRUE(outcome.scan) << test::describe(outcome.error);
    EXPECT_EQ(sent(), (std::vector<std::string>{endpoint::scanUploadDone, endpoint::scanRun}));
    EXPECT_EQ(service_.requests(endpoint::scanUploadDone).back().queryValue("etag"),
              service_.issuedEtag(scanID));
}

TEST_F(ScanServiceTest, ErrorsTheServiceRaisesItself) {
    auto inited = stored(ScanRecordingStatus::inited, std::nullopt, std::nullopt, false);
    auto connected = stored(ScanRecordingStatus::connected, "c-1");
    auto recorded = stored(ScanRecordingStatus::recorded);
    auto service = makeService();
    service->setDelegate(std::make_shared<FixedDelegate>("never-used"));

    // Unknown ids and wrong statuses complete at once, on the caller's thread.
    struct Row {
        std::function<void(ScanService::Completion)> call;
        std::string error;
    };
    // The rows cover both ways in. An unknown recording id or scan id gives unknownRecording. An
    // inited recording and the scan id of a connected one are not in a status either call can
    // proceed from, so both give recordingAlreadyUploaded.
    const std::vector<Row> rows{
        {[&](auto c) { service->upload("8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0", nullptr, c); },
         "ScanError.unknownRecording"},
        {[&](auto c) { service->upload(inited->id(), nullptr, c); },
         "ScanError.recordingAlreadyUploaded"},
        {[&](auto c) { service->launchScanProcessing("no-such-scan", c); },
         "ScanError.unknownRecording"},
        {[&](auto c) { service->launchScanProcessing("c-1", c); },
         "ScanError.recordingAlreadyUploaded"},
    };
    for (const auto& row : rows) {
        std::optional<std::string> got;
        // The completion runs before the call returns, so got is set when it is compared; a
        // deferred completion would leave got empty and fail the check.
        row.call([&](std::optional<Scan>, std::optional<ServiceError> error) {
            got = test::describe(error);
        });
        EXPECT_EQ(got, row.error);
    }
    EXPECT_TRUE(sent().empty());
    (void)connected;
    (void)recorded;

    // recorded() takes only the library's own recordings, and only once.
    EXPECT_EQ(service->recorded(inited), std::nullopt);
    // The first call above moved the recording to recorded; a second call on the same recording is
    // refused.
    EXPECT_EQ(service->recorded(inited), ScanError(ScanError::Kind::incorrectRecording));
    // The class implements the whole interface but is not the library's own recording type, so
    // recorded() refuses it even with a well-formed id.
    class Foreign final : public ScanRecording {
      public:
        const std::string& id() const override { return id_; }
        ScanRecordingStatus status() const override { return ScanRecordingStatus::inited; }
        std::optional<std::string> scanID() const override { return std::nullopt; }
        void setScanID(std::optional<std::string>) override {}
        const fs::path& baseURL() const override { return path_; }
        const fs::path& archiveURL() const override { return path_; }
        std::shared_ptr<ScanSequence> headSequence() const override { return nullptr; }
        std::shared_ptr<ScanSequence> bodySequence() const override { return nullptr; }
        std::vector<std::shared_ptr<ScanSequence>> sequnces() const override { return {}; }

      private:
        std::string id_ = "8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0";
        fs::path path_;
    };
    EXPECT_EQ(service->recorded(std::make_shared<Foreign>()),
              ScanError(ScanError::Kind::incorrectRecording));

    // A transport failure on the way completes with the step's error.
    auto unreachable = settings();
    // Port 1 on loopback, where no listener is expected. Upload start can't connect, so the entry
    // stays connected.
    unreachable.serverURL = "http://127.0.0.1:1";
    QV7ScanService offline(unreachable);
    Outcome outcome = upload(offline, connected->id());
    EXPECT_EQ(test::describe(outcome.error), "ScanError.uploadStartFailed");
    EXPECT_EQ(entry(connected->id())->status, ScanRecordingStatus::connected);
}

TEST_F(ScanServiceTest, ASecondUploadOfOneRecordingWaitsForNoneAndFails) {
    const std::string scanID = service_.createRecorderScan();
    auto recording = stored(ScanRecordingStatus::connected, scanID);
    auto service = makeService();
    // Upload start is held unanswered, so the first upload stays in flight while the calls below
    // are made.
    service_.setFault(endpoint::scanUploadStart, PartnerFault::heldAnswer(1));
    Waiter first;
    service->upload(recording->id(), nullptr, first.completion());
    ASSERT_TRUE(service_.waitForRequests(endpoint::scanUploadStart, 1));

    // A second upload of the same recording fails at once with notAvailable rather than waiting.
    // Launching its scan id is refused too.
    EXPECT_EQ(test::describe(upload(*service, recording->id()).error), "CommonError.notAvailable");
    EXPECT_EQ(test::describe(launch(*service, scanID).error), "ScanError.recordingAlreadyUploaded");
    service_.releaseHeldAnswers();
    Outcome outcome = first.get();
    ASSERT_TRUE(outcome.scan) << test::describe(outcome.error);
    // Once the held answer is released, the first upload finishes the whole chain, and the journal
    // holds that single chain only.
    EXPECT_EQ(sent(), kServiceWholeChain);  // the second call sent nothing
}

TEST_F(ScanServiceTest, TheDelegatesEndpointMustBeHttps) {
    auto service = makeService();
    const std::string original = service->serverURL();
    struct Row {
        std::optional<std::string> endpoint;
        std::string expected;
    };
    // The rows apply in order to one service. Endpoints that are not https, are not addresses at
    // all, or are absent leave the current URL. An https endpoint replaces it, and a later
    // delegate with none keeps it. The http loopback endpoint is taken because the fixture's
    // settings allow insecure loopback; the strict service below does not.
    const std::vector<Row> rows{
        {"http://partner.example", original},
        {"ftp://partner.example", original},
        {"not an address", original},
        {std::nullopt, original},
        {"https://partner.example/scans", "https://partner.example/scans"},
        {std::nullopt, "https://partner.example/scans"},  // kept
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},     // loopback, allowed in tests
    };
    // The service holds delegates weakly, as shown below, so each one is kept here until the loop
    // ends.
    std::vector<std::shared_ptr<FixedDelegate>> kept;
    for (const auto& row : rows) {
        auto delegate = std::make_shared<FixedDelegate>("s", row.endpoint);
        kept.push_back(delegate);
        service->setDelegate(delegate);
        EXPECT_EQ(service->serverURL(), row.expected) << row.endpoint.value_or("none");
    }
    // Removing the delegate leaves the last URL it set in place.
    service->setDelegate(nullptr);
    EXPECT_EQ(service->serverURL(), "http://127.0.0.1:9");
    EXPECT_EQ(service->delegate(), nullptr);

    // The delegate is not owned.
    auto delegate = std::make_shared<FixedDelegate>("s");
    service->setDelegate(delegate);
    EXPECT_EQ(service->delegate(), delegate);
    // Once the test drops its only strong reference, delegate() gives null: the service never
    // owned it.
    delegate.reset();
    EXPECT_EQ(service->delegate(), nullptr);

    auto insecure = settings();
    // With insecure loopback turned off, the loopback http endpoint is refused and the settings'
    // own server URL stays.
    insecure.allowInsecureLoopback = false;
    QV7ScanService strict(insecure);
    strict.setDelegate(std::make_shared<FixedDelegate>("s", "http://127.0.0.1:9"));
    EXPECT_EQ(strict.serverURL(), insecure.serverURL);
}

TEST_F(ScanServiceTest, DeleteAndClearCache) {
    auto kept = stored(ScanRecordingStatus::recorded);
    auto gone = stored(ScanRecordingStatus::connected, "scan-gone");
    auto service = makeService();

    // An unknown id gives unknownRecording. Deleting a known recording removes its folder, its
    // index entry and its scan id mapping, and leaves the other recording's files alone.
    EXPECT_EQ(service->deleteRecording("8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0"),
              ScanError(ScanError::Kind::unknownRecording));
    EXPECT_EQ(service->deleteRecording(gone->id()), std::nullopt);
    EXPECT_FALSE(fs::exists(gone->baseURL()));
    EXPECT_FALSE(entry(gone->id()));
    EXPECT_FALSE(service->isLocalScan("scan-gone"));
    EXPECT_EQ(service->recording("scan-gone"), nullptr);
    EXPECT_TRUE(fs::exists(kept->bodySequence()->rgb()));

    const fs::path cache = documents() / "QV7Cache" / "cache.json";
    // clearCache removes the index file, but the service's in-memory list is kept.
    service->clearCache();
    EXPECT_FALSE(fs::exists(cache));
    ASSERT_EQ(service->notLoadedRecordings().size(), 1u);  // still known in memory
    // The next change writes every entry again.
    auto made =
        service->newRecording(std::vector<ScanSequenceType>{ScanSequenceType::custom("arm")});
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(made->baseURL() / "arm"));
    EXPECT_TRUE(entry(kept->id()));
    EXPECT_TRUE(entry(made->id()));
    EXPECT_EQ(
        service->newRecording(std::vector<ScanSequenceType>{ScanSequenceType::custom("../x")}),
        nullptr);
}

}  // namespace
}  // namespace qv7
