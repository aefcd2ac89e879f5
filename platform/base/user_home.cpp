/*
 * Resolves the home folder from $HOME when it is set, non-empty and absolute, and otherwise from
 * the password-database entry of the real user id through getpwuid_r. Every failure message starts
 * with the reason $HOME was unusable.
 */
#include "platform/base/user_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t kLargestEntry = 1 << 20;

}  // namespace

Result<fs::path> userHome() {
    const char* variable = std::getenv("HOME");
    if (variable && *variable && fs::path(variable).is_absolute()) return fs::path(variable);
    const std::string unusable =
        !variable    ? std::string("HOME is not set")
        : !*variable ? std::string("HOME is empty")
                     : "HOME (" + std::string(variable) + ") is not an absolute path";

    const uid_t user = ::getuid();
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no suggested size, and 16384 bytes is the starting size then.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means the buffer is too small, so it doubles: 16384 reaches 1 MiB after six steps,
    // and a buffer still too small ends in the error branch.
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < kLargestEntry) {
        buffer.resize(buffer.size() * 2);
    }
    const std::string who = "user " + std::to_string(user);
    if (error != 0) {
        return fail(unusable + " and the password database cannot be read for " + who + ": " +
                    std::strerror(error));
    }
    // getpwuid_r returns 0 with a null result when the user has no entry.
    if (!found) return fail(unusable + " and " + who + " has no entry in the password database");
    if (!found->pw_dir || !fs::path(found->pw_dir).is_absolute()) {
        return fail(unusable + " and the password database gives " + who +
                    " no absolute home folder");
    }
    return fs::path(found->pw_dir);
}

}  // namespace platform
