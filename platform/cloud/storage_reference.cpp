/*
 * Paths are kept without leading or trailing slashes, so references built from differently slashed
 * text compare equal and join with exactly one "/".
 */
#include "platform/cloud/storage_reference.h"

namespace platform::cloud {

namespace {
std::string trimSlashes(const std::string& text) {
    size_t begin = text.find_first_not_of('/');
    // Empty or all-slash text gives the empty path, the root; "//a/b/" becomes "a/b", while
    // repeated slashes inside are left as they are.
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of('/');
    return text.substr(begin, end - begin + 1);
}
}  // namespace

StorageReference::StorageReference(std::string path) : path_(trimSlashes(path)) {}

StorageReference StorageReference::child(const std::string& name) const {
    auto trimmed = trimSlashes(name);
    // An empty or all-slash name gives back this same reference.
    if (trimmed.empty()) return *this;
    return StorageReference(path_.empty() ? trimmed : path_ + "/" + trimmed);
}

std::string StorageReference::name() const {
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

}  // namespace platform::cloud
