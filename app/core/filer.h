#pragma once
// Filer: one of the app's two user folders (Caches or Documents) and the files under it.
// Names may come from outside (catalogue document ids, partner ids): every name is checked
// to be a plain relative path of safe segments before it reaches the file system.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/file_format.h"
#include "platform/base/result.h"

namespace korvane {

using platform::Result;
using platform::Status;

// Something that builds an output file's address (the movie settings use it).
class URLGeneratorProtocol {
  public:
    virtual ~URLGeneratorProtocol() = default;
    virtual Result<std::filesystem::path> url(const std::string& folder, const std::string& name,
                                              const std::string& extension) const = 0;
};

class Filer final : public URLGeneratorProtocol {
  public:
    enum class Directory { caches, documents };

    // The folder of the kind, created when missing; a folder that cannot be had stops the
    // process (unusable set-up).
    explicit Filer(Directory directory);
    // A Filer over any folder (tests, resources).
    static Filer at(std::filesystem::path folder);

    const std::filesystem::path& url() const { return url_; }

    // Creates the folder (and parents) under url(); returns its address.
    Result<std::filesystem::path> createFolder(const std::string& name) const;
    // Writes name.format under url() atomically; `name` may reach an existing sub-folder
    // with "/". An earlier file of the name is replaced whole, or left as it was on failure.
    Result<std::filesystem::path> write(const std::vector<unsigned char>& bytes,
                                        const std::string& name, FileFormat format) const;
    // The address of folder/name.extension, creating the folder (a failure to create it is
    // ignored). Fails only for unsafe names.
    Result<std::filesystem::path> url(const std::string& folder, const std::string& name,
                                      const std::string& extension) const override;
    // The path of name.format under url().
    Result<std::filesystem::path> filePath(const std::string& name, FileFormat format) const;

  private:
    explicit Filer(std::filesystem::path url) : url_(std::move(url)) {}
    std::filesystem::path url_;
};

// Checks a relative name made of safe segments joined by "/" ("preview/abc").
Status checkSafeRelativeName(std::string_view name, std::string_view what);

// Documents (created when missing; failure stops the process), and its "avatars" folder
// (created when missing, failure ignored).
std::filesystem::path documentsDirectory();
std::filesystem::path avatarsDirectory();

}  // namespace korvane
