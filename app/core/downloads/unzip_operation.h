#pragma once
// UnzipOperation: extracts a downloaded animation archive with its password and keeps the
// one model file at the archive's top level (the first path, in name order, that contains
// ".fbx" and no "/"), moved to the destination; everything else the archive held is thrown
// away. Each extraction works in a fresh folder of its own below "unzipped", removed
// whatever the outcome, so nothing of one archive can feed the choice of another. Runs
// synchronously: the completion is called once before start() returns.

#include <filesystem>
#include <string>

#include "app/core/downloads/url_operation.h"
#include "app/core/filer.h"

namespace korvane {

class UnzipOperation final : public URLOperationProtocol {
  public:
    // `password` is used only for the extraction and never written anywhere.
    UnzipOperation(Filer filer, std::filesystem::path sourceURL,
                   std::filesystem::path destinationURL, std::string password)
        : filer_(std::move(filer)),
          sourceURL_(std::move(sourceURL)),
          destinationURL_(std::move(destinationURL)),
          password_(std::move(password)) {}

    void start(Completion completion) override;
    void cancel() override {}

    const std::filesystem::path& sourceURL() const { return sourceURL_; }
    const std::filesystem::path& destinationURL() const { return destinationURL_; }

  private:
    platform::Result<std::filesystem::path> extract(const std::filesystem::path& workFolder) const;

    Filer filer_;
    std::filesystem::path sourceURL_;
    std::filesystem::path destinationURL_;
    std::string password_;
};

}  // namespace korvane
