#pragma once
// Runs a write under a file-size limit of this process, so that it stops part-way as it would
// on a full disk: the write fails with EFBIG instead of the process taking SIGXFSZ.

#include <sys/resource.h>

#include <csignal>

namespace platform::storage::test {

template <class Write>
auto underFileSizeLimit(rlim_t bytes, Write write) {
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = previous;
    tiny.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    auto result = write();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

}  // namespace platform::storage::test
