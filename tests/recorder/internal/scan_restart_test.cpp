// ctest-label: recorder
// A host process killed after each step of the upload chain and started again goes on from
// the step stored in the recording index, repeating none before it. The host is a program of
// its own (recorder-upload-host) linking only the recorder's shared library; the stand-in
// holds back the answer of the next step until the host has been killed.
#include <gtest/gtest.h>
#include <signal.h>

#include "scan_fixture.h"
#include "tests/support/korvane_process.h"
#include "tests/support/recorder_programs.h"

namespace qv7 {
namespace {

using korvane::test::KorvaneProcess;
using test::PartnerFault;
namespace endpoint = test::endpoint;

class ScanRestartTest : public test::ScanTest {
  protected:
    std::vector<std::string> arguments(const std::string& recordingID,
                                       const std::string& scanID) const {
        return {"--documents", documents().string(),
                "--server",    service_.productionURL(),
                "--recording", recordingID,
                "--scan-id",   scanID,
                "--idle-ms",   "60000"};
    }
    void waitForRequest(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (service_.requests(name).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(service_.requests(name).empty()) << name << " never arrived";
    }
};

TEST_F(ScanRestartTest, AKilledHostResumesFromTheStoredStep) {
    const std::vector<std::string> wholeChain{endpoint::scanUploadStart, endpoint::scanUploadData,
                                              endpoint::scanUploadDone, endpoint::scanRun};
    struct Row {
        std::string heldRequest;  // the host is killed while this request waits
        ScanRecordingStatus stored;
        std::vector<std::string> sentAfterRestart;
    };
    const std::vector<Row> rows{
        {endpoint::scanUploadStart, ScanRecordingStatus::connected, wholeChain},
        {endpoint::scanUploadData, ScanRecordingStatus::connected, wholeChain},
        {endpoint::scanUploadDone,
         ScanRecordingStatus::uploaded,
         {endpoint::scanUploadDone, endpoint::scanRun}},
        {endpoint::scanRun, ScanRecordingStatus::serverInformed, {endpoint::scanRun}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.heldRequest);
        const std::string scanID = service_.createRecorderScan();
        auto recording = stored(ScanRecordingStatus::recorded);
        service_.clearJournal();
        service_.setFault(row.heldRequest, PartnerFault::heldAnswer(1));
        {
            KorvaneProcess host(RECORDER_UPLOAD_HOST_PATH, arguments(recording->id(), scanID));
            waitForRequest(row.heldRequest);
            ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
            EXPECT_EQ(host.wait(), 128 + SIGKILL);
        }
        EXPECT_EQ(entry(recording->id())->status, row.stored);
        service_.releaseHeldAnswers();
        service_.clearJournal();

        KorvaneProcess again(RECORDER_UPLOAD_HOST_PATH, arguments(recording->id(), scanID));
        EXPECT_EQ(again.wait(), 0) << again.outputText() << again.errorText();
        EXPECT_NE(again.outputText().find("launched {\"id\":\"" + scanID + "\""), std::string::npos)
            << again.outputText();
        EXPECT_EQ(sent(), row.sentAfterRestart);
        EXPECT_EQ(entry(recording->id())->status, ScanRecordingStatus::launched);
        EXPECT_FALSE(std::filesystem::exists(recording->archiveURL()));
    }

    // Once launched, a new host sends nothing.
    const std::string scanID = service_.createRecorderScan();
    auto recording = stored(ScanRecordingStatus::launched, scanID);
    service_.clearJournal();
    KorvaneProcess done(RECORDER_UPLOAD_HOST_PATH, arguments(recording->id(), scanID));
    EXPECT_EQ(done.wait(), 1);
    EXPECT_EQ(done.outputText(), "error ScanError.recordingAlreadyUploaded\n");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qv7
