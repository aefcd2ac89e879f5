// ctest-label: recorder
// A host process killed after each step of the upload chain and started again goes on from
// the step stored in the recording index, repeating none before it. The host is a program of
// its own (recorder-upload-host) linking only the recorder's shared library; the stand-in
// holds back the answer of the next step until the host has been killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "scan_fixture.h"
#include "tests/support/recorder_programs.h"

extern char** environ;

namespace qv7 {
namespace {

using test::PartnerFault;

// The upload host as a child process with the test's environment; its standard output goes
// to a file next to the home.
class HostProcess {
  public:
    HostProcess(const std::filesystem::path& output, const std::vector<std::string>& arguments)
        : output_(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = RECORDER_UPLOAD_HOST_PATH;
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HostProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status, or 128 + the signal that ended it.
    int wait() {
        if (pid_ <= 0) return -1;
        if (ended_) return status_;
        int status = 0;
        pid_t ended;
        do {
            ended = ::waitpid(pid_, &status, 0);
        } while (ended < 0 && errno == EINTR);
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    std::string outputText() const { return test::readFile(output_); }

  private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};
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
            HostProcess host(home_.root() / "killed.out", arguments(recording->id(), scanID));
            waitForRequest(row.heldRequest);
            ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
            EXPECT_EQ(host.wait(), 128 + SIGKILL);
        }
        EXPECT_EQ(entry(recording->id())->status, row.stored);
        service_.releaseHeldAnswers();
        service_.clearJournal();

        HostProcess again(home_.root() / "again.out", arguments(recording->id(), scanID));
        EXPECT_EQ(again.wait(), 0) << again.outputText();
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
    HostProcess done(home_.root() / "done.out", arguments(recording->id(), scanID));
    EXPECT_EQ(done.wait(), 1);
    EXPECT_EQ(done.outputText(), "error ScanError.recordingAlreadyUploaded\n");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qv7
