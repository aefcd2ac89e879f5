#pragma once
// KorvaneProcess: runs the built korvane program as a child process, with the test's
// environment (so KORVANE_HOME and the resources folder carry over), its standard output
// and standard error each into a file. For tests of what several processes do at once on
// one home; no test waits on a clock for them, only on their ends.
//
//   KorvaneProcess first({"produce", "--output", a}), second({"produce", "--output", b});
//   EXPECT_EQ(first.wait(), 0) << first.errorText();

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

class KorvaneProcess {
  public:
    // Starts `korvane <arguments>`; the output files go into a fresh temporary folder.
    explicit KorvaneProcess(const std::vector<std::string>& arguments);
    // Starts another built program the same way.
    KorvaneProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ~KorvaneProcess();  // waits for a child not yet waited for
    KorvaneProcess(const KorvaneProcess&) = delete;
    KorvaneProcess& operator=(const KorvaneProcess&) = delete;

    // The exit status once the child has ended; 128 + the signal for a child killed by one,
    // -1 when it could not be started.
    int wait();
    pid_t pid() const { return pid_; }
    std::string outputText() const;
    std::string errorText() const;

    // Where the built program is.
    static std::filesystem::path program();

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
};

}  // namespace korvane::test
